// The status record as the tool shows it: first what the values mean (the
// client layer's reading through the status field map), then, on request
// in plain text and always in JSON, the record's values as they came.
#pragma once

#include <string>

#include "json.h"
#include "status_map.h"

namespace cli {

// generation: 1 or 2; a generation-1 focuser's record lacks the
// generation-2 values, which are then left out.
std::string statusText(const nbclient::Reading& reading, int generation, bool raw);
Json statusJson(const nbclient::Reading& reading, const nbclient::StatusFieldMap& map, int generation);

// Hundredths of a degree as "-0.05 °C"; "no reading" for INT32_MIN.
std::string degrees(std::int32_t hundredths);

}  // namespace cli
