// The server's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http_server.h"
#include "simulate_list.h"

namespace nbalpaca {

struct Options {
    std::string listen = "127.0.0.1";  // loopback until the user opens it up
    int port = 11111;                  // 0: a free port
    int discoveryPort = 32227;
    bool discovery = true;
    std::optional<std::vector<nbsim::SimulatedFocuser>> simulate;  // --simulate's LIST, parsed
    bool simulateControl = false;         // test-only endpoints, with --simulate only
    std::string config;                   // empty: the default settings file
    HttpLimits limits;
    std::vector<std::string> allowedHosts;  // --allowed-host, each time given
    bool help = false;
    bool version = false;
    bool manPage = false;  // --man-page, for the build
};

// False with the reason for a wrong command line.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

std::string helpText();

}  // namespace nbalpaca
