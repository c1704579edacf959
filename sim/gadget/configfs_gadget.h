// A USB gadget made in configfs: one configuration holding one HID function
// (f_hid), bound to a USB device controller. The kernel then presents it to
// the host side as a device, and its reports reach us through /dev/hidgN.
#pragma once

#include <string>
#include <vector>

namespace nbgadget {

struct GadgetStrings {
    unsigned short vendorId = 0;
    unsigned short productId = 0;
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
};

// configfs with USB gadget support, mounted here if it is not yet.
bool configfsReady(std::string& error);
// The controllers listed in /sys/class/udc.
std::vector<std::string> listControllers();
// The one to use: the one named (it must exist), else the only one there is.
bool chooseController(const std::string& wanted, std::string& out, std::string& error);

class ConfigfsGadget {
public:
    ConfigfsGadget() = default;
    ConfigfsGadget(const ConfigfsGadget&) = delete;
    ConfigfsGadget& operator=(const ConfigfsGadget&) = delete;
    ~ConfigfsGadget() { remove(); }

    // Mounts configfs if needed and makes the gadget's directory tree.
    bool create(const GadgetStrings& strings, std::string& error);
    bool bind(const std::string& controller, std::string& error);
    // The /dev/hidgN node of the bound function, waited for a little since
    // udev or devtmpfs makes it after the bind.
    bool findNode(std::string& out, std::string& error);
    // Unbinds and removes whatever create made, in reverse order.
    void remove();

private:
    std::string root_;  // the gadget's directory; empty while none is made
    std::vector<std::string> made_;  // directories and links made, in order
};

}  // namespace nbgadget
