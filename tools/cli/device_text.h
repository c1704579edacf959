// Reading a focuser's text fields (model, serial number, names) for display.
#pragma once

#include <string>

#include "json.h"

namespace cli {

using TextGetter = int (*)(int id, char* text);

struct DeviceText {
    int result;        // the library's result
    std::string text;  // escaped, up to the field's first zero; empty unless result is NB_SUCCESS
};

DeviceText readDeviceText(TextGetter get, int id);

// The text, or null when it could not be read.
Json textValue(const DeviceText& text);
// "text" in quotes, or the result's name in parentheses.
std::string quotedText(const DeviceText& text);

}  // namespace cli
