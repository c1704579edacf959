// CNBFocuser: one attached focuser. It owns its open HID device and its
// handle of the device's cross-process lock, and keeps the model and versions the
// focuser reported when the object was built. Every method runs with the
// registry lock held by its caller; none takes it.
#pragma once

#include <cstdint>

#include "NBFocuser.h"
#include "device/generation.h"
#include "device/hid_backend.h"
#include "device/report_frame.h"
#include "platform/platform.h"

namespace nbf {

constexpr std::size_t kDevicePathSize = 256;
constexpr const char* kLarkModel = "NimboFocuserLark";

class CNBFocuser {
public:
    // Takes ownership of device; reads the model and versions.
    CNBFocuser(hid_device* device, const char* path, std::int32_t id) noexcept;
    ~CNBFocuser();
    CNBFocuser(const CNBFocuser&) = delete;
    CNBFocuser& operator=(const CNBFocuser&) = delete;

    std::int32_t focuserId;
    char devicePath[kDevicePathSize];           // at most 255 characters
    char modelName[kTextFieldSize + 1];          // as reported at construction
    NBFocuserVersion versionInfo;                // as reported at construction
    hid_device* hidDevice;
    platform::DeviceLock globalLockHandle;       // may be closed

    Generation generation() const noexcept { return generationOf(versionInfo.protocolVersion); }
    bool isLark() const noexcept;

    // Exchange (exchange.cpp). request: code, length, payload. reply: code and
    // length expected; its payload is filled only on success.
    void GlobalLock() noexcept;
    void GlobalUnlock() noexcept;
    std::int32_t _Query(const Frame& request, Frame& reply) noexcept;
    std::int32_t Query(const Frame& request, Frame& reply) noexcept;
    // For commands answered by one status byte: 0 accepted, else NB_ERROR_FAILED.
    std::int32_t Command(const Frame& request) noexcept;

    // Identity (identity.cpp).
    std::int32_t GetProductModel(char* model) noexcept;
    std::int32_t GetVersion(NBFocuserVersion* version) noexcept;

    // Status, configuration and names.
    std::int32_t GetStatus(NBFocuserStatus* status) noexcept;
    std::int32_t GetConfig(NBFocuserConfig* config) noexcept;
    std::int32_t SetConfig(const NBFocuserConfig* config) noexcept;
    std::int32_t GetSerialNumber(char* serialNumber) noexcept;
    std::int32_t GetFriendlyName(char* name) noexcept;
    std::int32_t SetFriendlyName(const char* name) noexcept;
    std::int32_t GetBluetoothName(char* name) noexcept;
    std::int32_t SetBluetoothName(const char* name) noexcept;

    // Firmware.
    std::int32_t FirmwareUpgradeBIN(const std::uint8_t* image, std::int32_t size) noexcept;
    std::int32_t FirmwareUpgrade(const std::uint8_t* package, std::int32_t length) noexcept;
    std::int32_t Upgrade() noexcept;
    std::int32_t LoadFirmware(std::uint8_t* buffer, std::int32_t* size) noexcept;
};

// Opens path and builds a focuser object with the next id, or returns null
// (logged) when the path cannot be opened or does not fit devicePath.
CNBFocuser* createFocuser(const char* path) noexcept;

}  // namespace nbf
