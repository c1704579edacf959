// Names and sentences for the result codes, derived from the public list.
#pragma once

#include <cstdint>

namespace nbf {

// Null for a value that is not a result code.
const char* resultName(std::int32_t code) noexcept;
const char* resultMessage(std::int32_t code) noexcept;
bool isResultCode(std::int32_t code) noexcept;

}  // namespace nbf
