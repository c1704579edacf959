#include "node_access.h"

#include "node_access_system.h"

namespace nbclient {
namespace {

bool hexField(const std::string& text, std::size_t start, std::size_t length, unsigned& value) {
    if (start + length > text.size()) return false;
    value = 0;
    for (std::size_t i = start; i < start + length; ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else
            return false;
        value = value * 16 + digit;
    }
    return true;
}

}  // namespace

bool parseHidId(const std::string& uevent, unsigned& bus, unsigned& vendor, unsigned& product) {
    static const std::string key = "HID_ID=";
    std::size_t start = 0;
    while (start < uevent.size()) {
        std::size_t end = uevent.find('\n', start);
        if (end == std::string::npos) end = uevent.size();
        const std::string line = uevent.substr(start, end - start);
        if (line.compare(0, key.size(), key) == 0) {
            const std::size_t p = key.size();
            // bus:vendor:product, 4 and 8 and 8 hex digits
            return line.size() == p + 22 && line[p + 4] == ':' && line[p + 13] == ':' && hexField(line, p, 4, bus) &&
                   hexField(line, p + 5, 8, vendor) && hexField(line, p + 14, 8, product);
        }
        start = end + 1;
    }
    return false;
}

std::vector<std::string> unopenableFocusers(const std::optional<DeviceTree>& tree) {
    return tree ? unopenableFocusers(*tree) : std::vector<std::string>{};
}

std::string unopenableMessage(const std::vector<std::string>& nodes, const std::string& manPage) {
    if (nodes.empty()) return {};
    std::string list;
    for (const std::string& node : nodes) list += (list.empty() ? "" : ", ") + node;
    return std::to_string(nodes.size()) + (nodes.size() == 1 ? " focuser" : " focusers") +
           " found that this user may not open (" + list + "): see PERMISSIONS in " + manPage +
           "; in short, add yourself to the group plugdev ('sudo adduser " + commandUserName() +
           " plugdev') and log in again";
}

}  // namespace nbclient
