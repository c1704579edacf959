// Firmware package: a little-endian header, then the raw image up to the
// very end of the package. Encoder and decoders of the header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nbf {

constexpr std::size_t kTagOffset = 0;
constexpr std::size_t kFormatVersionOffset = 4;
constexpr std::size_t kHeaderSizeOffset = 8;     // signed: where the image starts
constexpr std::size_t kDeviceCodeOffset = 12;
constexpr std::size_t kImageVersionOffset = 16;  // only logged
constexpr std::size_t kImageSizeOffset = 20;     // signed

// The first four fields are checked before the rest is known to be there.
constexpr std::int32_t kPackageIdentitySize = 16;
constexpr std::int32_t kPackageHeaderSize = 24;

constexpr std::uint32_t kPackageTag = 0x7766626Eu;  // "nbfw" read little-endian
constexpr std::uint32_t kPackageFormatVersion = 1;
constexpr std::uint32_t kLarkDeviceCode = 3;
constexpr std::uint32_t kMainDeviceCode = 1;

constexpr std::uint32_t deviceCodeFor(bool lark) noexcept { return lark ? kLarkDeviceCode : kMainDeviceCode; }

struct FirmwarePackageHeader {
    std::uint32_t tag = 0;
    std::uint32_t formatVersion = 0;
    std::int32_t headerSize = 0;
    std::uint32_t deviceCode = 0;
    std::uint32_t imageVersion = 0;
    std::int32_t imageSize = 0;
};

// Writes the 24 header bytes to out.
void encodePackageHeader(const FirmwarePackageHeader& header, std::uint8_t* out) noexcept;

// Fills tag, formatVersion, headerSize and deviceCode; false, with nothing
// read, when package is null or length is below kPackageIdentitySize.
bool decodePackageIdentity(const std::uint8_t* package, std::int32_t length, FirmwarePackageHeader& out) noexcept;
// Fills imageVersion and imageSize; false, with nothing read, when package
// is null or length is below kPackageHeaderSize.
bool decodePackageSizes(const std::uint8_t* package, std::int32_t length, FirmwarePackageHeader& out) noexcept;

}  // namespace nbf
