/*
 * Decides whether a request's Host header names this computer. The constructor builds the list of
 * accepted names once, and allows() reduces each header with namePart() and looks it up. Both
 * sides are put in lower case and lose one final dot, so a plain comparison is enough. The
 * remaining functions word the refusals, with foreign text escaped and cut.
 */
#include "host_rule.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "text_rule.h"

namespace nbalpaca {
namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isAddress(const std::string& host) {
    // Room for the larger of the two, a 16-byte IPv6 address; only the return value is used.
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

HostRule::HostRule(std::string hostName, std::vector<std::string> allowed) {
    names_.push_back("localhost");
    hostName = lower(std::move(hostName));
    if (!hostName.empty() && hostName.back() == '.') hostName.pop_back();
    if (!hostName.empty()) {
        // "Pc.Lan.Example" gives "pc", "pc.local" and "pc.lan.example". Without a dot, substr()
        // takes the whole name and the third entry is left out.
        const std::size_t dot = hostName.find('.');
        const std::string shortName = hostName.substr(0, dot);
        names_.push_back(shortName);
        names_.push_back(shortName + ".local");
        if (dot != std::string::npos) names_.push_back(hostName);
    }
    for (std::string& name : allowed) {
        name = lower(std::move(name));
        if (!name.empty() && name.back() == '.') name.pop_back();
        if (!name.empty()) names_.push_back(std::move(name));
    }
}

std::string HostRule::namePart(const std::string& host) {
    std::string name;
    if (!host.empty() && host[0] == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string::npos) return {};
        const std::string rest = host.substr(close + 1);
        // After the bracket only a port may follow, so "[::1]x" is malformed.
        if (!rest.empty() && rest[0] != ':') return {};
        name = host.substr(1, close - 1);
    } else {
        // An IPv6 address without brackets is cut at its first colon: "::1" leaves an empty name,
        // which allows() refuses.
        name = host.substr(0, host.find(':'));
    }
    name = lower(std::move(name));
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

bool HostRule::allows(const std::string& host) const {
    if (host.empty()) return true;
    const std::string name = namePart(host);
    if (name.empty()) return false;
    // Tested on the part without port and brackets, as inet_pton() accepts neither.
    if (isAddress(name)) return true;
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::string allowedHostProblem(const std::string& name) {
    if (name.empty() || name.size() > 253) return "takes a host name of 1 to 253 characters";
    for (unsigned char c : name)
        if (!(std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_'))
            return "takes a host name (letters, digits, '-', '_' and '.'), not '" +
                   nbclient::cutText(nbclient::escapeText(name), 100) + "'";
    return {};
}

std::string hostRefusal(const std::string& host) {
    // The header as sent, so it is shown as text and not at any length.
    return "the Host '" + nbclient::cutText(nbclient::escapeText(host), 100) +
           "' is neither an address nor this computer's name; a name of your own is added with --allowed-host NAME\n";
}

}  // namespace nbalpaca
