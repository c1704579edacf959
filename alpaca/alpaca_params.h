// Alpaca's rules for request parameters: GET parameters come from the query
// and match in any casing; PUT parameters come from the form body and match
// only as the API spells them (a wrongly cased name counts as absent).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http_types.h"

namespace nbalpaca {

// The value of the parameter name for this request's method, if present.
const std::string* findParam(const Request& request, std::string_view name);

// Digits only, 0 to 4294967295.
std::optional<std::uint32_t> parseUint32(std::string_view text);
// An optional sign and digits, within int32.
std::optional<std::int32_t> parseInt32(std::string_view text);
// "true" or "false" in any casing.
std::optional<bool> parseBool(std::string_view text);

// ClientTransactionID as sent, or 0 when absent or not a valid number.
std::uint32_t clientTransactionId(const Request& request);

}  // namespace nbalpaca
