// The nodes that the scan could not open, found in sysfs and /dev.
#include "node_access.h"
#include "node_access_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace nbclient {
namespace {

// The bus numbers are compared with the first field that parseHidId takes from HID_ID, so "0003"
// passes as USB and "0005" as Bluetooth.
constexpr unsigned kBusUsb = 0x03;
constexpr unsigned kBusBluetooth = 0x05;  // hidapi's hidraw backend lists both
constexpr std::size_t kUeventLimit = 4096;  // the kernel's own page for a uevent

// Takes the prefix followed by one to four decimal digits, so "hidraw12" gives 12 while "hidraw"
// and "hidraw1a" are refused. The length limit keeps the number at 9999 or below, so the sum
// cannot overflow. After a refusal, number may hold a partial value.
bool isNodeName(const std::string& name, unsigned& number) {
    static const std::string prefix = "hidraw";
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    number = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        number = number * 10 + static_cast<unsigned>(name[i] - '0');
    }
    return true;
}

// At most kUeventLimit bytes; O_NONBLOCK so that a FIFO in a faked tree
// cannot hold the front end up.
bool readSmallFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    char buffer[kUeventLimit];
    std::size_t used = 0;
    // A read may return fewer bytes than asked for, so it is repeated until end of file, an error
    // or a full buffer. An interrupted read is tried again; after another error the bytes read so
    // far are kept and the call still succeeds.
    while (used < sizeof buffer) {
        const ssize_t got = ::read(fd, buffer + used, sizeof buffer - used);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        used += static_cast<std::size_t>(got);
    }
    ::close(fd);
    out.assign(buffer, used);
    return true;
}

// Tries the same access a front end needs, reading and writing, and closes the node at once. This
// is used when the tree brings no openError of its own.
int openErrorOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

}  // namespace

std::string commandUserName() {
    // The effective user is asked for, since its rights decide whether an open succeeds.
    const passwd* entry = ::getpwuid(::geteuid());
    const std::string name = entry && entry->pw_name ? entry->pw_name : "";
    // The name is pasted into a shell command, so only letters, digits, "_", "-" and "." pass. A
    // leading "-" would be read as an option.
    const bool plain = !name.empty() && name.size() <= 32 && name[0] != '-' &&
                       std::all_of(name.begin(), name.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                  c == '_' || c == '-' || c == '.';
                       });
    return plain ? name : "$USER";
}

std::optional<DeviceTree> deviceTreeFor(bool simulated) {
    // Looked at before simulated, so a faked tree is searched even in simulation. An empty
    // variable counts as unset.
    if (const char* root = std::getenv("NBFOCUSER_DEVICE_TREE"); root && *root) {
        DeviceTree tree;
        tree.sysfs = std::string(root) + "/sys";
        tree.dev = std::string(root) + "/dev";
        return tree;
    }
    if (simulated) return std::nullopt;
    return DeviceTree{};
}

std::vector<std::string> unopenableFocusers(const DeviceTree& tree) {
    std::vector<std::pair<unsigned, std::string>> found;
    const std::string classDir = tree.sysfs + "/class/hidraw";
    DIR* dir = ::opendir(classDir.c_str());
    if (!dir) return {};
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        unsigned number = 0;
        // Also drops the "." and ".." entries that readdir returns.
        if (!isNodeName(name, number)) continue;
        std::string uevent;
        unsigned bus = 0, vendor = 0, product = 0;
        if (!readSmallFile(classDir + "/" + name + "/device/uevent", uevent) ||
            !parseHidId(uevent, bus, vendor, product))
            continue;
        if ((bus != kBusUsb && bus != kBusBluetooth) || vendor != NBFOCUSER_VID || product != NBFOCUSER_PID) continue;
        const std::string node = tree.dev + "/" + name;
        // Other errors, such as ENOENT for a node that has just gone, are not a matter of
        // permissions and are left out.
        const int error = tree.openError ? tree.openError(node) : openErrorOf(node);
        if (error == EACCES || error == EPERM) found.emplace_back(number, node);
    }
    ::closedir(dir);
    // readdir gives no fixed order. Sorting by number puts hidraw2 before hidraw10, which sorting
    // by path would reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::string> nodes;
    for (auto& item : found) nodes.push_back(std::move(item.second));
    return nodes;
}

}  // namespace nbclient
