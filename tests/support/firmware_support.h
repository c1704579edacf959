// Images, packages and block-reply faults for the firmware tests.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "sim_fixture.h"

namespace nbtest {

constexpr std::uint8_t kFirmwareBlockCode = 0x20;

// size bytes that differ from block to block and from seed to seed.
Bytes patternImage(std::size_t size, std::uint8_t seed = 0);

// Header fields of a test package; imageSize defaults to the image's size.
struct PackageFields {
    std::uint32_t tag = 0x7766626E;  // "nbfw"
    std::uint32_t formatVersion = 1;
    std::int32_t headerSize = 24;
    std::uint32_t deviceCode = 3;    // NimboFocuserLark
    std::uint32_t imageVersion = 0x01020300;
    std::optional<std::int32_t> imageSize;
};

// The 24 header bytes, written here byte by byte, then 0xEE filler up to
// headerSize (when that is larger), then the image.
Bytes makePackage(const Bytes& image, const PackageFields& fields = {});

// The block requests among a device's request frames, and their fields.
std::vector<Bytes> blockRequests(const std::vector<Bytes>& frames);
unsigned blockIndexOf(const Bytes& request);
std::uint8_t blockFlagsOf(const Bytes& request);
std::uint32_t runningCrcOf(const Bytes& request);
Bytes blockDataOf(const Bytes& request);

// From now on, block index is answered with what change makes of the
// firmware's own reply (nothing: no answer at all); other blocks as usual.
void onBlock(const std::shared_ptr<nbsim::SimDevice>& device, unsigned index,
             std::function<std::optional<nbf::Frame>(nbf::Frame reply)> change);

}  // namespace nbtest
