// The boot loader's side of a firmware upload: blocks in order, each checked
// against its own flags and a CRC the firmware keeps for itself.
#include <algorithm>
#include <cstring>

#include "device/byte_order.h"
#include "device/crc_table.h"
#include "firmware/block_layout.h"
#include "sim_focuser.h"

namespace nbsim {

using namespace nbf;

namespace {

// Bit by bit, without the library's table or block update, so that a fault
// in either shows as a refused block.
std::uint32_t mpeg2Crc(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= std::uint32_t{data[i]} << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ kCrcPolynomial : crc << 1;
    }
    return crc;
}

// Image bytes in the block, or 0 when the flags are not well formed.
std::size_t imageBytesIn(std::uint8_t flags) {
    if ((flags & kBlockFlagSet) == 0) return 0;
    if ((flags & kBlockFlagLast) == 0) return (flags & kBlockCountMask) == 0 ? kFirmwareBlockSize : 0;
    const std::size_t count = flags & kBlockCountMask;
    return count >= 1 && count <= kFirmwareBlockSize ? count : 0;
}

}  // namespace

std::optional<Frame> SimFocuser::answerFirmwareBlock(const Frame& request) {
    BlockRequest block;
    if (!decodeBlockRequest(request.data(), request.length, block)) return std::nullopt;
    auto refuse = [&](std::uint8_t status) { return encodeBlockReply({block.blockIndex, status}); };

    if (block.blockIndex == 0) {
        uploading = true;
        nextBlock = 0;
        uploadCrc = kCrcInitial;
        uploadImage.clear();
    }
    if (!uploading || block.blockIndex != nextBlock) return refuse(kBlockOutOfSequence);
    const std::size_t imageBytes = imageBytesIn(block.blockFlags);
    if (imageBytes == 0) return refuse(kBlockBadFlags);
    const std::uint32_t crc = mpeg2Crc(uploadCrc, block.blockData.data(), block.blockData.size());
    if (crc != block.runningCrc) return refuse(kBlockBadCrc);

    uploadCrc = crc;
    ++nextBlock;
    uploadImage.insert(uploadImage.end(), block.blockData.begin(), block.blockData.begin() + imageBytes);
    if (block.blockFlags & kBlockFlagLast) {
        // The new firmware's version word is the image's first four bytes
        // (zero-padded when the image is shorter).
        std::uint8_t head[4] = {};
        std::memcpy(head, uploadImage.data(), std::min(uploadImage.size(), sizeof head));
        firmwareVersion = getBe32(head);
        receivedImage = std::move(uploadImage);
        uploadImage.clear();
        uploading = false;
        ++uploadsCompleted;
    }
    return encodeBlockReply({block.blockIndex, kBlockAccepted});
}

}  // namespace nbsim
