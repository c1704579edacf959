/*
 * Converts firmware block requests and replies between structs and frame payloads, with encoder
 * and decoder sharing the same offsets. FirmwareUpgradeBIN encodes a request, sends it through
 * Query and decodes the answer. The checksum is only carried here; the sender computes it
 * beforehand.
 */
#include "firmware/block_layout.h"

#include <cstring>

#include "device/byte_order.h"

namespace nbf {

Frame encodeBlockRequest(const BlockRequest& block) noexcept {
    Frame request = requestFrame(CMD_FIRMWARE_BLOCK);
    std::uint8_t* p = request.data();
    putBe16(p + kBlockIndexOffset, block.blockIndex);
    p[kBlockFlagsOffset] = block.blockFlags;
    putBe32(p + kRunningCrcOffset, block.runningCrc);
    std::memcpy(p + kBlockDataOffset, block.blockData.data(), block.blockData.size());
    return request;
}

bool decodeBlockRequest(const std::uint8_t* payload, std::size_t length, BlockRequest& out) noexcept {
    // A block needs 7 + 32 = 39 bytes; extra bytes are ignored. On false, out keeps its old
    // contents.
    if (!payload || length < kBlockDataOffset + kFirmwareBlockSize) return false;
    out.blockIndex = getBe16(payload + kBlockIndexOffset);
    out.blockFlags = payload[kBlockFlagsOffset];
    out.runningCrc = getBe32(payload + kRunningCrcOffset);
    std::memcpy(out.blockData.data(), payload + kBlockDataOffset, out.blockData.size());
    return true;
}

Frame encodeBlockReply(const BlockReply& reply) noexcept {
    Frame frame = replyFrame(CMD_FIRMWARE_BLOCK);
    putBe16(frame.data() + kEchoedIndexOffset, reply.echoedIndex);
    frame.payload[kBlockStatusOffset] = reply.blockStatus;
    return frame;
}

bool decodeBlockReply(const std::uint8_t* payload, std::size_t length, BlockReply& out) noexcept {
    // Index and status take three bytes. The check comes before any write, so a short reply leaves
    // out unchanged.
    if (!payload || length < kBlockStatusOffset + 1) return false;
    out.echoedIndex = getBe16(payload + kEchoedIndexOffset);
    out.blockStatus = payload[kBlockStatusOffset];
    return true;
}

}  // namespace nbf
