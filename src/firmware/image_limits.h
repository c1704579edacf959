// Largest firmware image each model takes; an image file is held to the
// same limits.
#pragma once

#include <cstdint>

namespace nbf {

constexpr std::int32_t kLarkImageLimit = 0xE000;  // 57,344 bytes, blocks 0 to 1791
constexpr std::int32_t kMainImageLimit = 0x6800;  // 26,624 bytes, blocks 0 to 831
constexpr std::int32_t kLargestImage = kLarkImageLimit;

constexpr std::int32_t imageSizeLimit(bool lark) noexcept { return lark ? kLarkImageLimit : kMainImageLimit; }

}  // namespace nbf
