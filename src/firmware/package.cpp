// The package header, and FirmwareUpgrade with its export: the header is
// checked against the focuser's model and the package's length, then the
// image behind it goes to the block transfer.
#include "firmware/package.h"

#include "device/byte_order.h"
#include "device/focuser.h"
#include "frame/call_frame.h"
#include "frame/log.h"

namespace nbf {

void encodePackageHeader(const FirmwarePackageHeader& header, std::uint8_t* out) noexcept {
    putLe32(out + kTagOffset, header.tag);
    putLe32(out + kFormatVersionOffset, header.formatVersion);
    putLe32(out + kHeaderSizeOffset, static_cast<std::uint32_t>(header.headerSize));
    putLe32(out + kDeviceCodeOffset, header.deviceCode);
    putLe32(out + kImageVersionOffset, header.imageVersion);
    putLe32(out + kImageSizeOffset, static_cast<std::uint32_t>(header.imageSize));
}

bool decodePackageIdentity(const std::uint8_t* package, std::int32_t length, FirmwarePackageHeader& out) noexcept {
    if (!package || length < kPackageIdentitySize) return false;
    out.tag = getLe32(package + kTagOffset);
    out.formatVersion = getLe32(package + kFormatVersionOffset);
    out.headerSize = static_cast<std::int32_t>(getLe32(package + kHeaderSizeOffset));
    out.deviceCode = getLe32(package + kDeviceCodeOffset);
    return true;
}

bool decodePackageSizes(const std::uint8_t* package, std::int32_t length, FirmwarePackageHeader& out) noexcept {
    if (!package || length < kPackageHeaderSize) return false;
    out.imageVersion = getLe32(package + kImageVersionOffset);
    out.imageSize = static_cast<std::int32_t>(getLe32(package + kImageSizeOffset));
    return true;
}

// A rejected package leaves no error line: the information lines show what
// was received.
std::int32_t CNBFocuser::FirmwareUpgrade(const std::uint8_t* package, std::int32_t length) noexcept {
    FirmwarePackageHeader header;
    if (!decodePackageIdentity(package, length, header)) return NB_ERROR_INVALID_PARAMETER;
    LogInfo("CNBFocuser::FirmwareUpgrade", "Firmware tag = 0x%08X, version = %d, size = %d, device = %d\n",
            header.tag, static_cast<int>(header.formatVersion), header.headerSize,
            static_cast<int>(header.deviceCode));
    if (header.tag != kPackageTag) return NB_ERROR_INVALID_PARAMETER;
    if (header.formatVersion != kPackageFormatVersion) return NB_ERROR_NOT_SUPPORTED;
    if (header.deviceCode != deviceCodeFor(isLark())) return NB_ERROR_INVALID_PARAMETER;
    if (header.headerSize < kPackageHeaderSize || !decodePackageSizes(package, length, header))
        return NB_ERROR_INVALID_SIZE;
    LogInfo("CNBFocuser::FirmwareUpgrade", "version = 0x%08X, size = %d\n", header.imageVersion, header.imageSize);

    // Both sizes are at least 24 here, so the difference cannot overflow. A
    // negative image size means a header that runs past the package's end:
    // malformed, not an empty image.
    if (header.imageSize < 0 || length - header.headerSize != header.imageSize) return NB_ERROR_INVALID_SIZE;
    return FirmwareUpgradeBIN(package + header.headerSize, header.imageSize);
}

}  // namespace nbf

using namespace nbf;

extern "C" {

NBFOCUSER_API int NBFocuserFirmwareUpgrade(int id, const unsigned char* package, int length) {
    return withFocuser(id, package, [&](CNBFocuser& focuser) { return focuser.FirmwareUpgrade(package, length); });
}

}  // extern "C"
