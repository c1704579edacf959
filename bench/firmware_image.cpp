/*
 * Builds the same firmware at every call: a computed byte pattern, and a package made of an
 * encoded header followed by that pattern.
 */
#include "firmware_image.h"

#include "firmware/package.h"

namespace nbbench {

std::vector<std::uint8_t> firmwareImage() {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(kImageSize));
    // i * 7 alone repeats every 256 bytes; i / 251 shifts the pattern. Byte 251 is (1757 + 1) mod
    // 256 = 222.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return image;
}

std::vector<std::uint8_t> firmwarePackage() {
    const std::vector<std::uint8_t> image = firmwareImage();
    std::vector<std::uint8_t> package(static_cast<std::size_t>(nbf::kPackageHeaderSize));
    nbf::FirmwarePackageHeader header;
    header.tag = nbf::kPackageTag;
    header.formatVersion = nbf::kPackageFormatVersion;
    header.headerSize = nbf::kPackageHeaderSize;
    header.deviceCode = nbf::kLarkDeviceCode;
    header.imageVersion = 0x01020400;
    header.imageSize = kImageSize;
    nbf::encodePackageHeader(header, package.data());
    package.insert(package.end(), image.begin(), image.end());
    return package;
}

}  // namespace nbbench
