// The configuration record's fields by name, with what each may hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "NBFocuser.h"

namespace cli {

struct ConfigField {
    const char* name;
    bool byteWide;           // 0 to 255; else a signed 32-bit word
    bool generationTwoOnly;  // not kept by a generation-1 focuser
    std::int32_t NBFocuserConfig::*member;
};

const std::vector<ConfigField>& configFields();
const ConfigField* findConfigField(const std::string& name);
// "configInt0, configInt4, ..." for messages.
std::string configFieldNames();

}  // namespace cli
