#include "device/focuser.h"

#include <cstring>
#include <new>

#include "device/crc_table.h"
#include "frame/log.h"
#include "registry/registry.h"

namespace nbf {

CNBFocuser::CNBFocuser(hid_device* device, const char* path, std::int32_t id) noexcept
    : focuserId(id), devicePath{}, modelName{}, versionInfo{}, hidDevice(device) {
    std::strncpy(devicePath, path, sizeof devicePath);
    devicePath[sizeof devicePath - 1] = '\0';

    // Taken per device: only processes that may use this focuser share it,
    // and exchanges with different focusers do not wait for each other.
    if (!globalLockHandle.adopt(hidBackend().openLock(path)))
        LogError("CNBFocuser::CNBFocuser", "Failed to create GlobalLock\n");

    buildCrcTable();

    if (GetProductModel(modelName) != NB_SUCCESS)
        LogError("CNBFocuser::CNBFocuser", "Failed to get focuser model\n");
    if (GetVersion(&versionInfo) != NB_SUCCESS)
        LogError("CNBFocuser::CNBFocuser", "Failed to get focuser versions\n");
}

// Sends nothing: a focuser that is gone or silent is simply let go.
CNBFocuser::~CNBFocuser() {
    if (hidDevice) hidBackend().close(hidDevice);
    globalLockHandle.close();
}

bool CNBFocuser::isLark() const noexcept { return std::strcmp(modelName, kLarkModel) == 0; }

CNBFocuser* createFocuser(const char* path) noexcept {
    // A longer path would be stored cut, never match again and earn a new id
    // on every scan; it is refused like one that cannot be opened.
    hid_device* device =
        std::strlen(path) < kDevicePathSize ? hidOpenPath(path) : nullptr;
    if (!device) {
        LogError("createFocuser", "Failed to create focuser for %s\n", path);
        return nullptr;
    }
    auto* focuser = new (std::nothrow) CNBFocuser(device, path, nextFocuserId);
    if (!focuser) {
        hidBackend().close(device);
        LogError("createFocuser", "Failed to create focuser for %s\n", path);
        return nullptr;
    }
    LogInfo("createFocuser", "NBFocuser (id = %d) created for %s\n", focuser->focuserId, path);
    ++nextFocuserId;
    return focuser;
}

}  // namespace nbf
