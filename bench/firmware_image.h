// The firmware the upload and CRC benchmarks send: an image of the largest
// size a "NimboFocuserLark" takes, and the package that carries it.
#pragma once

#include <cstdint>
#include <vector>

#include "firmware/crc.h"
#include "firmware/image_limits.h"

namespace nbbench {

constexpr std::int32_t kImageSize = nbf::kLarkImageLimit;  // 57,344 bytes
constexpr std::int32_t kImageBlocks = kImageSize / static_cast<std::int32_t>(nbf::kFirmwareBlockSize);  // 1,792

// Bytes that differ from block to block.
std::vector<std::uint8_t> firmwareImage();

// The image behind a package header for a "NimboFocuserLark".
std::vector<std::uint8_t> firmwarePackage();

}  // namespace nbbench
