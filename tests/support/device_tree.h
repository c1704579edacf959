// A stand-in for a machine's /sys and /dev (NBFOCUSER_DEVICE_TREE): hidraw
// entries with the uevent text the kernel writes and a node of a chosen
// mode. Made in a directory of its own, removed with the object.
#pragma once

#include <string>
#include <sys/types.h>

namespace nbtest {

class FakeDeviceTree {
public:
    FakeDeviceTree();
    ~FakeDeviceTree();
    FakeDeviceTree(const FakeDeviceTree&) = delete;
    FakeDeviceTree& operator=(const FakeDeviceTree&) = delete;

    const std::string& root() const { return root_; }
    std::string node(const std::string& name) const { return root_ + "/dev/" + name; }

    // class/hidraw/NAME/device/uevent holding uevent, and dev/NAME of mode
    // nodeMode (a regular file; no node when nodeMode is -1).
    void add(const std::string& name, const std::string& uevent, int nodeMode);
    // The uevent of a device with the build's USB ids.
    static std::string focuserUevent();

private:
    std::string root_;
};

}  // namespace nbtest
