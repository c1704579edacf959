// The firmware block request and its reply: payload layout, encoders and
// decoders side by side. Integers travel big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "commands/catalogue.h"
#include "firmware/crc.h"

namespace nbf {

// Request payload.
constexpr std::size_t kBlockIndexOffset = 0;   // 16-bit: byte offset in the image / 32
constexpr std::size_t kBlockFlagsOffset = 2;
constexpr std::size_t kRunningCrcOffset = 3;   // 32-bit: register after this block
constexpr std::size_t kBlockDataOffset = 7;    // 32 bytes, the last block zero-padded

// Reply payload.
constexpr std::size_t kEchoedIndexOffset = 0;  // 16-bit: the number the focuser received
constexpr std::size_t kBlockStatusOffset = 2;  // 0: accepted

static_assert(kBlockDataOffset + kFirmwareBlockSize == command(CMD_FIRMWARE_BLOCK).requestLength);
static_assert(kBlockStatusOffset + 1 == command(CMD_FIRMWARE_BLOCK).replyLength);

// Flags: every block carries kBlockFlagSet; the last one also kBlockFlagLast
// and its count of image bytes (1 to 32) in the low six bits.
constexpr std::uint8_t kBlockFlagLast = 0x80;
constexpr std::uint8_t kBlockFlagSet = 0x40;
constexpr std::uint8_t kBlockCountMask = 0x3F;

constexpr std::uint8_t middleBlockFlags() noexcept { return kBlockFlagSet; }
constexpr std::uint8_t lastBlockFlags(std::size_t imageBytes) noexcept {
    return static_cast<std::uint8_t>(kBlockFlagLast | kBlockFlagSet | (imageBytes & kBlockCountMask));
}

struct BlockRequest {
    std::uint16_t blockIndex = 0;
    std::uint8_t blockFlags = 0;
    std::uint32_t runningCrc = 0;
    FirmwareBlock blockData{};
};

struct BlockReply {
    std::uint16_t echoedIndex = 0;
    std::uint8_t blockStatus = 0;
};

Frame encodeBlockRequest(const BlockRequest& block) noexcept;
// False when the payload is too short to hold a block.
bool decodeBlockRequest(const std::uint8_t* payload, std::size_t length, BlockRequest& out) noexcept;

Frame encodeBlockReply(const BlockReply& reply) noexcept;
// False when the payload is too short to hold a reply.
bool decodeBlockReply(const std::uint8_t* payload, std::size_t length, BlockReply& out) noexcept;

}  // namespace nbf
