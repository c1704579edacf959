// Upgrade and LoadFirmware with their export: the raw image file of the
// focuser's model, read whole and closed, then sent by the block transfer.
#include <array>

#include "device/focuser.h"
#include "device/thread_annotations.h"
#include "firmware/image_limits.h"
#include "firmware/image_paths.h"
#include "frame/call_frame.h"
#include "frame/log.h"
#include "platform/platform.h"
#include "registry/registry.h"

namespace nbf {
namespace {

// The image of the running call. Upgrade runs only inside the call frame,
// which holds registryLock for the whole call, so one buffer serves every
// call in turn; on the stack its 56 KiB could overflow a host thread that
// runs with a small stack, and the heap is kept off this path.
std::array<std::uint8_t, kLargestImage> imageBuffer NBF_GUARDED_BY(registryLock);

}  // namespace

// buffer: kLargestImage bytes. The file is closed on every path out.
std::int32_t CNBFocuser::LoadFirmware(std::uint8_t* buffer, std::int32_t* size) noexcept {
    const bool lark = isLark();
    platform::ImageFile file;
    if (!file.open(firmwarePath(lark))) {
        LogError("CNBFocuser::LoadFirmware", "Failed to open firmware file\n");
        return NB_ERROR_FAILED;
    }
    std::uint64_t fileSize = 0;
    if (!file.size(fileSize)) {
        LogError("CNBFocuser::LoadFirmware", "Failed to get firmware file size\n");
        return NB_ERROR_FAILED;
    }
    // Compared at full width: a file of 4 GiB and a few bytes must not pass
    // for a small one.
    if (fileSize > static_cast<std::uint64_t>(imageSizeLimit(lark))) {
        LogError("CNBFocuser::LoadFirmware", "Firmware file size (%llu) is too big\n",
                 static_cast<unsigned long long>(fileSize));
        return NB_ERROR_FAILED;
    }
    const auto bytes = static_cast<std::int32_t>(fileSize);
    LogInfo("CNBFocuser::LoadFirmware", "Firmware file size %d\n", bytes);

    const std::int64_t got = file.read(buffer, static_cast<std::size_t>(bytes));
    if (got < 0) {
        LogError("CNBFocuser::LoadFirmware", "Failed to read firmware file\n");
        return NB_ERROR_FAILED;
    }
    if (got != bytes) {
        LogError("CNBFocuser::LoadFirmware", "Invalide firmware size read %d\n", static_cast<int>(got));
        return NB_ERROR_FAILED;
    }
    file.close();
    *size = bytes;
    return NB_SUCCESS;
}

std::int32_t CNBFocuser::Upgrade() noexcept {
    std::int32_t size = 0;
    const std::int32_t loaded = LoadFirmware(imageBuffer.data(), &size);
    if (loaded != NB_SUCCESS) return loaded;
    return FirmwareUpgradeBIN(imageBuffer.data(), size);
}

}  // namespace nbf

using namespace nbf;

extern "C" {

NBFOCUSER_API int NBFocuserUpgrade(int id) {
    return withFocuser(id, [](CNBFocuser& focuser) { return focuser.Upgrade(); });
}

}  // extern "C"
