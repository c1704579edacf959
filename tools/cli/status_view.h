// The status record as the tool shows it.
#pragma once

#include <string>

#include "NBFocuser.h"
#include "json.h"

namespace cli {

// generationTwo: whether the generation-2 values are shown (a generation-1
// focuser does not report them). Temperatures: degrees Celsius in plain
// text, the library's hundredths in JSON.
std::string statusText(const NBFocuserStatus& status, bool generationTwo);
json::Value statusJson(const NBFocuserStatus& status, bool generationTwo);

// Hundredths of a degree as "-0.05 °C"; "no reading" for INT32_MIN.
std::string degrees(std::int32_t hundredths);

}  // namespace cli
