// Focusers whose device node is there but that this user may not open. The
// library's scan cannot tell them from no focuser at all (hidapi lists
// them, the open fails, the scan skips them), so the front ends look at
// the OS themselves and say what to do instead of "no focuser found".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nbclient {

struct DeviceTree {
    std::string sysfs = "/sys";  // holds class/hidraw/hidrawN/device/uevent
    std::string dev = "/dev";    // holds the hidrawN nodes
    // 0 when path opens for reading and writing, else the errno of the
    // open; tests replace it, since root opens any file.
    std::function<int(const std::string& path)> openError;
};

// The tree a front end looks in: NBFOCUSER_DEVICE_TREE, when set, names a
// directory that stands in for / (tests fake /sys and /dev with it);
// otherwise the machine's own, except in simulation, where the bus is the
// simulator's and nothing is looked at.
std::optional<DeviceTree> deviceTreeFor(bool simulated);

// The nodes (DEV/hidrawN, in order of N) of HID devices with the build's
// USB ids whose open is refused with EACCES or EPERM.
std::vector<std::string> unopenableFocusers(const DeviceTree& tree);
// unopenableFocusers, or none without a tree.
std::vector<std::string> unopenableFocusers(const std::optional<DeviceTree>& tree);

// "1 focuser found that this user may not open (/dev/hidraw3): see
// PERMISSIONS in MANPAGE: ..." with the command that mends it; empty for
// no nodes.
std::string unopenableMessage(const std::vector<std::string>& nodes, const std::string& manPage);

// The uevent HID_ID line's bus, vendor and product, as the kernel writes
// it ("HID_ID=0003:00001209:00004E46"); false for anything else.
bool parseHidId(const std::string& uevent, unsigned& bus, unsigned& vendor, unsigned& product);

}  // namespace nbclient
