// The setup pages (/setup, /setup/v1/focuser/{n}/setup) and the small JSON
// API the page works through (/setup/v1/...). Requests that change anything
// must come from the page itself: a custom header (which a cross-site page
// cannot send without a preflight this server never grants) and an Origin,
// if any, equal to the Host. The Host itself is checked before any answer
// (host_rule.h, against DNS rebinding).
#pragma once

#include <string>

#include "alpaca_api.h"
#include "device_table.h"
#include "http_types.h"

namespace nbalpaca {

// The header value the page sends with every change (X-Requested-With).
constexpr const char* kSetupRequestHeader = "nbfocuser-setup";

class SetupApi {
public:
    SetupApi(DeviceTable& devices, ServerInfo info);

    // Paths under /setup.
    Answer handle(const Request& request);

private:
    Answer page(const Request& request);
    Answer focusers();
    Answer status(const Request& request, FocuserDevice& device);
    Answer settings(FocuserDevice& device);
    Answer change(const Request& request, FocuserDevice& device, const std::string& what);
    bool trusted(const Request& request, std::string& why) const;

    DeviceTable& devices_;
    ServerInfo info_;
};

}  // namespace nbalpaca
