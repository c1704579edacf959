/*
 * Computes the CRC register contribution of each possible top byte, so one lookup replaces eight
 * bit steps.
 */
#include "device/crc_table.h"

namespace nbf {

std::array<std::uint32_t, 256> crcTable{};

void buildCrcTable() noexcept {
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) ? (c << 1) ^ kCrcPolynomial : c << 1;
        crcTable[i] = c;
    }
}

}  // namespace nbf
