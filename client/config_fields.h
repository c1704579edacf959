// The configuration record's fields by name, with what each may hold and
// which generation keeps it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "NBFocuser.h"

namespace nbclient {

struct ConfigField {
    const char* name;
    bool byteWide;           // 0 to 255; else a signed 32-bit word
    bool generationTwoOnly;  // not kept by a generation-1 focuser
    std::int32_t NBFocuserConfig::*member;
};

// In the record's order.
const std::vector<ConfigField>& configFields();
const ConfigField* findConfigField(const std::string& name);
// The fields a focuser of this generation (1 or 2) keeps.
std::vector<ConfigField> configFieldsOf(int generation);
// "configInt0, configInt4, ..." for messages.
std::string configFieldNames();

}  // namespace nbclient
