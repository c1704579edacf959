// FirmwareUpgradeBIN: the image in 32-byte blocks, each acknowledged before
// the next goes out, with a CRC register carried across the whole transfer.
#include <cstring>

#include "device/focuser.h"
#include "firmware/block_layout.h"
#include "firmware/crc.h"
#include "firmware/image_limits.h"
#include "firmware/upgrade_progress.h"
#include "frame/log.h"

namespace nbf {

std::int32_t CNBFocuser::FirmwareUpgradeBIN(const std::uint8_t* image, std::int32_t size) noexcept {
    if (size > imageSizeLimit(isLark())) return NB_ERROR_INVALID_PARAMETER;
    if (size <= 0) return NB_SUCCESS;

    constexpr auto kBlock = static_cast<std::int32_t>(kFirmwareBlockSize);
    const std::int32_t blocks = size / kBlock + (size % kBlock != 0);
    std::uint32_t crc = kCrcInitial;
    for (std::int32_t offset = 0; offset < size; offset += kBlock) {
        const std::int32_t remaining = size - offset;
        const bool last = remaining <= kBlock;
        const std::int32_t imageBytes = last ? remaining : kBlock;

        BlockRequest block;
        block.blockIndex = static_cast<std::uint16_t>(offset / kBlock);
        block.blockFlags = last ? lastBlockFlags(static_cast<std::size_t>(imageBytes)) : middleBlockFlags();
        std::memcpy(block.blockData.data(), image + offset, static_cast<std::size_t>(imageBytes));
        // The register runs over the padding of the last block too.
        crc = crcUpdateBlock(block.blockData, crc);
        block.runningCrc = crc;

        Frame reply = replyFrame(CMD_FIRMWARE_BLOCK);
        BlockReply answer;
        // Whatever went wrong on the wire, the transfer is lost at this block.
        if (Query(encodeBlockRequest(block), reply) != NB_SUCCESS ||
            !decodeBlockReply(reply.data(), reply.length, answer))
            return NB_ERROR_COMMUNICATION;
        if (answer.echoedIndex != block.blockIndex) {
            LogError("CNBFocuser::FirmwareUpgradeBIN", "Invalid seq %d, expected %d\n", answer.echoedIndex,
                     block.blockIndex);
            return NB_ERROR_INVALID_PARAMETER;
        }
        if (answer.blockStatus != 0) {
            LogError("CNBFocuser::FirmwareUpgradeBIN", "Error return code %d\n", answer.blockStatus);
            return NB_ERROR_INVALID_PARAMETER;
        }
        reportUpgradeProgress(offset / kBlock + 1, blocks);
    }
    return NB_SUCCESS;
}

}  // namespace nbf
