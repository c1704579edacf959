// The library's one seam to USB: every HID call goes through this table.
// It points at hidapi by default; the static archive lets tests and tools
// point it elsewhere (the simulator). The shared library exports no setter.
#pragma once

#include <hidapi.h>

#include "platform/platform.h"

namespace nbf {

struct HidBackend {
    // Lists the HID devices with this vendor and product id; the caller frees
    // the list with freeEnumeration. May return null (none, or failure).
    hid_device_info* (*enumerate)(unsigned short vendorId, unsigned short productId);
    void (*freeEnumeration)(hid_device_info* devices);
    // Opens a device by path, shared with other openers; null on failure.
    hid_device* (*openPath)(const char* path);
    // Writes one output report (report id first); bytes written or -1.
    int (*write)(hid_device* device, const unsigned char* data, size_t length);
    // Reads one input report, without its report id, waiting up to
    // milliseconds (0: only what is already there). Bytes read, 0 when
    // nothing came in time, -1 on error.
    int (*readTimeout)(hid_device* device, unsigned char* data, size_t length, int milliseconds);
    // Closes the device and frees it.
    void (*close)(hid_device* device);
    // Opens the cross-process lock of the device at path: a handle that
    // every process able to use that device reaches and no other can, or
    // platform::kNoLock (the focuser then works without it). For hidraw it is
    // the device node itself.
    platform::LockHandle (*openLock)(const char* path);
};

// The table in use. Replacing it is only safe while no focuser is registered
// and no call is running.
const HidBackend& hidBackend() noexcept;
void setHidBackend(const HidBackend* backend) noexcept;  // null restores hidapi
// The hidapi table, for tables that borrow some of its functions.
const HidBackend& hidapiBackend() noexcept;

// hidapi 0.13 initialises itself inside enumeration and opening and frees a
// global error string there without a lock; these wrappers serialise the
// library's own calls. The lock is always taken last.
hid_device_info* hidEnumerate(unsigned short vendorId, unsigned short productId) noexcept;
void hidFreeEnumeration(hid_device_info* devices) noexcept;
hid_device* hidOpenPath(const char* path) noexcept;

}  // namespace nbf
