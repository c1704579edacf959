// The running checksum of a firmware transfer: CRC-32/MPEG-2 (polynomial
// 0x04C11DB7, most significant bit first, no final XOR) over crcTable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nbf {

constexpr std::size_t kFirmwareBlockSize = 32;
using FirmwareBlock = std::array<std::uint8_t, kFirmwareBlockSize>;

// Register value before the first byte of a transfer; carried from block to
// block and never XORed.
constexpr std::uint32_t kCrcInitial = 0xFFFFFFFFu;

// The register after length bytes, one table lookup per byte.
std::uint32_t crcUpdate(const std::uint8_t* data, std::size_t length, std::uint32_t crc) noexcept;

// The register after one 32-byte block.
std::uint32_t crcUpdateBlock(const FirmwareBlock& block, std::uint32_t crc) noexcept;

}  // namespace nbf
