// CRC-32/MPEG-2 lookup table (polynomial 0x04C11DB7, not reflected), filled
// by every focuser construction and read by the firmware transfer. Both run
// with the registry lock held, so they never overlap.
#pragma once

#include <array>
#include <cstdint>

namespace nbf {

constexpr std::uint32_t kCrcPolynomial = 0x04C11DB7u;

extern std::array<std::uint32_t, 256> crcTable;

void buildCrcTable() noexcept;

}  // namespace nbf
