/*
 * Builds a throwaway directory laid out like the hidraw parts of /sys and /dev, fills it with
 * entries and deletes it again.
 */
#include "device_tree.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace nbtest {

FakeDeviceTree::FakeDeviceTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nbfocuser-tree-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    if (mkdtemp(pattern.data())) root_ = pattern;
    // The tool may run as an unprivileged user, who must read the tree.
    chmod(root_.c_str(), 0755);
    std::filesystem::create_directories(root_ + "/dev");
    std::filesystem::create_directories(root_ + "/sys/class/hidraw");
}

FakeDeviceTree::~FakeDeviceTree() {
    // The overload taking an error code does not throw, which a destructor must not do.
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
}

void FakeDeviceTree::add(const std::string& name, const std::string& uevent, int nodeMode) {
    const std::string device = root_ + "/sys/class/hidraw/" + name + "/device";
    std::filesystem::create_directories(device);
    std::ofstream(device + "/uevent", std::ios::binary) << uevent;
    if (nodeMode < 0) return;
    std::ofstream(node(name)).put('\0');
    // Set afterwards, because the mode at creation is narrowed by the umask.
    chmod(node(name).c_str(), static_cast<mode_t>(nodeMode));
}

std::string FakeDeviceTree::focuserUevent() {
    char line[64];
    // Ids are padded to eight digits: 0x1234 becomes 00001234.
    std::snprintf(line, sizeof line, "HID_ID=0003:%08X:%08X\n", unsigned{NBFOCUSER_VID}, unsigned{NBFOCUSER_PID});
    return "DRIVER=hid-generic\n" + std::string(line) + "HID_NAME=NimboFocuser\nHID_PHYS=usb-0000:00:14.0-1/input0\n";
}

}  // namespace nbtest
