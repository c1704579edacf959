/*
 * Advances the transfer's CRC register through crcTable, which buildCrcTable must have filled
 * first.
 */
#include "firmware/crc.h"

#include "device/crc_table.h"

namespace nbf {

std::uint32_t crcUpdate(const std::uint8_t* data, std::size_t length, std::uint32_t crc) noexcept {
    // Both operands are below 256, so the index stays inside the table.
    for (std::size_t i = 0; i < length; ++i) crc = (crc << 8) ^ crcTable[(crc >> 24) ^ data[i]];
    return crc;
}

std::uint32_t crcUpdateBlock(const FirmwareBlock& block, std::uint32_t crc) noexcept {
    return crcUpdate(block.data(), block.size(), crc);
}

}  // namespace nbf
