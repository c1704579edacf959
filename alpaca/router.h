// The whole server as one function from request to answer: the Host rule
// first, then the Alpaca and management APIs, the setup pages, and the
// test-only hook. The HTTP adapter and the fuzz target both call it.
#pragma once

#include <functional>
#include <optional>

#include "alpaca_api.h"
#include "host_rule.h"
#include "setup_api.h"

namespace nbalpaca {

class Router {
public:
    using Hook = std::function<std::optional<Answer>(const Request&)>;

    // hostName and allowedHosts: the Host rule (host_rule.h).
    Router(DeviceTable& devices, const ServerInfo& info, std::string hostName,
           std::vector<std::string> allowedHosts = {});

    Answer handle(const Request& request);
    // Asked first; an answer from it ends the request (the simulation
    // control endpoints, with --simulate-control only).
    void setHook(Hook hook) { hook_ = std::move(hook); }

    const AlpacaApi& alpaca() const { return alpaca_; }

private:
    AlpacaApi alpaca_;
    SetupApi setup_;
    HostRule hosts_;
    Hook hook_;
};

}  // namespace nbalpaca
