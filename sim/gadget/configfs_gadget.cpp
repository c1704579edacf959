/*
 * Builds a USB HID gadget by making directories and writing attribute files in configfs, attaches
 * it to a device controller and finds the character device that carries its reports. The order is
 * create, bind, findNode, then remove; the later steps work on the root directory that create
 * stored. Each directory or link made is recorded at once, so remove can also undo a create that
 * stopped halfway. Failures come back as false with a message in error.
 */
#include "configfs_gadget.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "report_descriptor.h"

namespace nbgadget {
namespace {

constexpr const char* kConfigfs = "/sys/kernel/config";
constexpr const char* kGadgets = "/sys/kernel/config/usb_gadget";
constexpr const char* kControllers = "/sys/class/udc";

std::string reason(int error) {
    if (error == EACCES || error == EPERM) return std::string(std::strerror(error)) + ": run it as root";
    return std::strerror(error);
}

// There is no O_CREAT: the kernel provides the attribute files along with their directory, so a
// missing one is an error. The value goes out in a single write, and a short write counts as a
// failure.
bool writeFile(const std::string& path, const void* data, std::size_t size, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + reason(errno);
        return false;
    }
    const ssize_t written = ::write(fd, data, size);
    // Saved before close, which may overwrite errno.
    const int saved = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(size)) {
        // A short write sets no errno, so EIO stands in for it.
        error = "cannot write " + path + ": " + reason(written < 0 ? saved : EIO);
        return false;
    }
    return true;
}

bool writeText(const std::string& path, const std::string& text, std::string& error) {
    return writeFile(path, text.data(), text.size(), error);
}

// Gives the first line, up to 255 characters, without trailing newlines and spaces. A file that
// cannot be opened gives the same empty string as an empty one.
std::string readLine(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "re")) {
        char buffer[256];
        if (std::fgets(buffer, sizeof buffer, f)) text = buffer;
        std::fclose(f);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// An id of 4660 becomes "0x1234": six characters and the terminator, which fit the buffer for any
// 16-bit id.
std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

}  // namespace

// configfs is mounted at boot on most systems; where it is not, mount it.
bool configfsReady(std::string& error) {
    struct stat st{};
    // The usb_gadget directory shows both that configfs is mounted and that gadget support is
    // loaded, so nothing is left to do.
    if (::stat(kGadgets, &st) == 0) return true;
    if (::stat(kConfigfs, &st) != 0) {
        error = std::string("configfs is not available: ") + kConfigfs +
                " is missing (a kernel without configfs, or a container)";
        return false;
    }
    // EBUSY means that it is mounted already; the check below then decides whether gadget support
    // is there.
    if (::mount("none", kConfigfs, "configfs", 0, nullptr) != 0 && errno != EBUSY) {
        error = std::string("cannot mount configfs on ") + kConfigfs + ": " + reason(errno);
        return false;
    }
    if (::stat(kGadgets, &st) != 0) {
        error = std::string("configfs has no USB gadget support: ") + kGadgets +
                " is missing (load the libcomposite module)";
        return false;
    }
    return true;
}

std::vector<std::string> listControllers() {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(kControllers)) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    // readdir gives no fixed order; sorting keeps the lists in the messages steady.
    std::sort(names.begin(), names.end());
    return names;
}

bool chooseController(const std::string& wanted, std::string& out, std::string& error) {
    const std::vector<std::string> names = listControllers();
    if (names.empty()) {
        error = std::string("no USB device controller: ") + kControllers +
                " is empty (a board's device port in peripheral mode, or the dummy_hcd module)";
        return false;
    }
    if (!wanted.empty()) {
        if (std::find(names.begin(), names.end(), wanted) == names.end()) {
            error = "no USB device controller '" + wanted + "'; there are: " + joined(names);
            return false;
        }
        out = wanted;
        return true;
    }
    // With several controllers and none named, the choice is left to the user. out is set only on
    // success.
    if (names.size() > 1) {
        error = "several USB device controllers (" + joined(names) + "); choose one with --udc";
        return false;
    }
    out = names.front();
    return true;
}

bool ConfigfsGadget::create(const GadgetStrings& strings, std::string& error) {
    if (!configfsReady(error)) return false;
    const std::string root = std::string(kGadgets) + "/nbfocuser-" + strings.serialNumber;
    // Records each directory as soon as it exists, so that remove takes away exactly what this
    // object made.
    auto makeDir = [&](const std::string& path) {
        if (::mkdir(path.c_str(), 0755) != 0) {
            error = errno == EEXIST ? "the gadget directory " + path +
                                          " exists already: another nbfocuser-gadget serves this serial number, "
                                          "or one was killed (remove it, or choose another --serial)"
                                    : "cannot make " + path + ": " + reason(errno);
            return false;
        }
        made_.push_back(path);
        return true;
    };
    if (!makeDir(root)) return false;
    // Set only after this object made the directory. If it existed already, root_ stays empty and
    // remove leaves the other gadget's tree alone.
    root_ = root;
    const std::string function = root + "/functions/hid.usb0";
    const std::string config = root + "/configs/c.1";
    // The chain stops at the first failure, with error set by that step. Each directory comes
    // before the files in it, since making it is what brings them into being. In "hid.usb0" the
    // part before the dot selects the kernel's HID function; 0x409 is the language id for US
    // English.
    const bool made =
        writeText(root + "/idVendor", hex4(strings.vendorId), error) &&
        writeText(root + "/idProduct", hex4(strings.productId), error) &&
        writeText(root + "/bcdDevice", "0x0100", error) && writeText(root + "/bcdUSB", "0x0200", error) &&
        makeDir(root + "/strings/0x409") &&
        writeText(root + "/strings/0x409/manufacturer", strings.manufacturer, error) &&
        writeText(root + "/strings/0x409/product", strings.product, error) &&
        writeText(root + "/strings/0x409/serialnumber", strings.serialNumber, error) &&
        makeDir(function) && writeText(function + "/protocol", "0", error) &&
        writeText(function + "/subclass", "0", error) &&
        writeText(function + "/report_length", std::to_string(kReportLength), error) &&
        writeFile(function + "/report_desc", kReportDescriptor, sizeof kReportDescriptor, error) &&
        makeDir(config) && writeText(config + "/MaxPower", "100", error) && makeDir(config + "/strings/0x409") &&
        writeText(config + "/strings/0x409/configuration", "Focuser", error);
    // What was made so far stays recorded; remove, called at the latest by the destructor, clears
    // it.
    if (!made) return false;
    const std::string link = config + "/hid.usb0";
    // The link puts the function into the configuration, so both directories must exist first. It
    // is recorded last and therefore removed first.
    if (::symlink(function.c_str(), link.c_str()) != 0) {
        error = "cannot link " + link + ": " + reason(errno);
        return false;
    }
    made_.push_back(link);
    return true;
}

bool ConfigfsGadget::bind(const std::string& controller, std::string& error) {
    // Writing a controller's name to UDC binds the gadget to it.
    if (writeText(root_ + "/UDC", controller, error)) return true;
    // writeText hands back only a message, so the busy case is recognised by its error text.
    if (error.find(std::strerror(EBUSY)) != std::string::npos)
        error = "the USB device controller " + controller + " serves another gadget already";
    return false;
}

bool ConfigfsGadget::findNode(std::string& out, std::string& error) {
    // "major:minor" of the function's character device.
    const std::string numbers = readLine(root_ + "/functions/hid.usb0/dev");
    unsigned major = 0, minor = 0;
    if (std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2) {
        error = "the HID function names no device number";
        return false;
    }
    const dev_t wanted = makedev(major, minor);
    // Up to 100 scans with a 20 ms pause after each: about two seconds before giving up.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (DIR* dir = ::opendir("/dev")) {
            while (const dirent* entry = ::readdir(dir)) {
                if (std::strncmp(entry->d_name, "hidg", 4) != 0) continue;
                const std::string path = std::string("/dev/") + entry->d_name;
                struct stat st{};
                // Matched by device number, not by name: with another gadget present, hidg0 may
                // belong to that one.
                if (::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == wanted) {
                    ::closedir(dir);
                    out = path;
                    return true;
                }
            }
            ::closedir(dir);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "no /dev/hidg node for device " + numbers + " appeared";
    return false;
}

void ConfigfsGadget::remove() {
    if (root_.empty()) return;
    // An unbind by someone else may have left UDC empty already; this is harmless then.
    std::string ignored;
    // A bare newline stands for an empty controller name and unbinds the gadget. This comes before
    // the tree is taken apart.
    if (!readLine(root_ + "/UDC").empty()) writeText(root_ + "/UDC", "\n", ignored);
    // Backwards, so that children go before parents and the link before the function it points to.
    // rmdir is enough although the directories show attribute files: the kernel drops those with
    // the directory.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        struct stat st{};
        // lstat looks at the link itself; stat would follow it to the function's directory, and
        // the link would be sent to rmdir.
        if (::lstat(it->c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(it->c_str());
        else
            ::rmdir(it->c_str());
    }
    made_.clear();
    // An empty root_ turns a further call, such as the destructor's, into a no-op.
    root_.clear();
}

}  // namespace nbgadget
