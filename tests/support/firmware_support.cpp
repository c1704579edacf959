/*
 * Builds test images and packages as byte vectors, takes recorded block requests apart and alters
 * the device's reply to one block. Package header fields are written low byte first, while block
 * requests carry their index and running CRC high byte first, so the two sides need different
 * code.
 */
#include "firmware_support.h"

namespace nbtest {
namespace {

void putLe32(Bytes& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

Bytes patternImage(std::size_t size, std::uint8_t seed) {
    Bytes image(size);
    // The i / 32 * 7 term keeps blocks apart: i * 31 alone repeats every 256 bytes, making block 8
    // equal block 0. With seed 0, byte 32 is 992 + 7 = 999, stored as 231.
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 31 + i / 32 * 7 + seed);
    return image;
}

Bytes makePackage(const Bytes& image, const PackageFields& fields) {
    Bytes out;
    putLe32(out, fields.tag);
    putLe32(out, fields.formatVersion);
    putLe32(out, static_cast<std::uint32_t>(fields.headerSize));
    putLe32(out, fields.deviceCode);
    putLe32(out, fields.imageVersion);
    putLe32(out, static_cast<std::uint32_t>(fields.imageSize.value_or(static_cast<std::int32_t>(image.size()))));
    // A headerSize below 24 changes only the field; all 24 header bytes are still written.
    if (fields.headerSize > 24) out.resize(static_cast<std::size_t>(fields.headerSize), 0xEE);
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

std::vector<Bytes> blockRequests(const std::vector<Bytes>& frames) {
    std::vector<Bytes> blocks;
    for (const Bytes& frame : frames)
        if (!frame.empty() && frame[0] == kFirmwareBlockCode) blocks.push_back(frame);
    return blocks;
}

// Frames are code, length, then the payload.
unsigned blockIndexOf(const Bytes& request) { return request.at(2) << 8 | request.at(3); }
std::uint8_t blockFlagsOf(const Bytes& request) { return request.at(4); }
std::uint32_t runningCrcOf(const Bytes& request) {
    return std::uint32_t{request.at(5)} << 24 | request.at(6) << 16 | request.at(7) << 8 | request.at(8);
}
// The 32 data bytes follow the 9 bytes before them. The request must hold at least 41 bytes, as
// nothing here checks its length.
Bytes blockDataOf(const Bytes& request) { return Bytes(request.begin() + 9, request.begin() + 41); }

void onBlock(const std::shared_ptr<nbsim::SimDevice>& device, unsigned index,
             std::function<std::optional<nbf::Frame>(nbf::Frame reply)> change) {
    nbsim::SimBus::instance().locked([&] {
        // This replaces any filter set earlier, so one block at a time can be altered. The payload
        // excludes code and length, hence index bytes 0 and 1 here but 2 and 3 in blockIndexOf.
        device->faults.filter = [index, change](const nbf::Frame& request, std::optional<nbf::Frame> reply) {
            const bool hit = request.code == kFirmwareBlockCode && (request.payload[0] << 8 | request.payload[1]) == static_cast<int>(index);
            if (!hit || !reply) return reply;
            return change(*reply);
        };
    });
}

}  // namespace nbtest
