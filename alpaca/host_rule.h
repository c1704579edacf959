// Which Host header the server answers. A web page that rebinds its own
// DNS name to this computer's address reaches the server with its own name
// in the Host header; refusing names that are not this computer's keeps
// such a page from moving the focuser or reading its settings. Alpaca
// clients send an address or this computer's name, which pass.
#pragma once

#include <string>
#include <vector>

namespace nbalpaca {

class HostRule {
public:
    // hostName: gethostname(); when it holds a dot, the rest is the
    // computer's own domain. allowed: names given with --allowed-host or in
    // the settings file.
    HostRule(std::string hostName, std::vector<std::string> allowed);

    // host: the Host header as sent. Passes an IP literal, "localhost", the
    // host name, the host name under ".local" or under its own domain, and
    // each allowed name; the name is compared whole and in any case, the
    // port ignored. A request without Host (HTTP/1.0 allows one) passes: a
    // browser always sends it, so a web page cannot leave it out.
    bool allows(const std::string& host) const;

    // The host part of a Host header: "[::1]:80" gives "::1", "a.b:80" gives
    // "a.b"; lower case, one final dot dropped. Empty when malformed.
    static std::string namePart(const std::string& host);

private:
    std::vector<std::string> names_;  // lower case
};

// Why name cannot be an allowed host (empty when it can): a host name's
// characters only, so that a mistyped URL is not taken for one.
std::string allowedHostProblem(const std::string& name);

// The 403 text for a refused Host.
std::string hostRefusal(const std::string& host);

}  // namespace nbalpaca
