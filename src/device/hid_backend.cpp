#include "device/hid_backend.h"

#include <atomic>
#include <mutex>

#include "platform/platform.h"

namespace nbf {
namespace {

const HidBackend kHidapi = {
    hid_enumerate, hid_free_enumeration, hid_open_path, hid_write, hid_read_timeout, hid_close,
    platform::openDeviceLock,
};

std::atomic<const HidBackend*> current{&kHidapi};
std::mutex hidInitLock;

}  // namespace

const HidBackend& hidBackend() noexcept { return *current.load(std::memory_order_acquire); }

const HidBackend& hidapiBackend() noexcept { return kHidapi; }

void setHidBackend(const HidBackend* backend) noexcept {
    // Release pairs with the acquire in hidBackend(): a thread that sees the new pointer also sees
    // the table's contents.
    current.store(backend ? backend : &kHidapi, std::memory_order_release);
}

hid_device_info* hidEnumerate(unsigned short vendorId, unsigned short productId) noexcept {
    std::lock_guard<std::mutex> guard(hidInitLock);
    return hidBackend().enumerate(vendorId, productId);
}

void hidFreeEnumeration(hid_device_info* devices) noexcept {
    std::lock_guard<std::mutex> guard(hidInitLock);
    hidBackend().freeEnumeration(devices);
}

hid_device* hidOpenPath(const char* path) noexcept {
    std::lock_guard<std::mutex> guard(hidInitLock);
    return hidBackend().openPath(path);
}

}  // namespace nbf
