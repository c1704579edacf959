// The Alpaca Device API for focusers (/api/v1/focuser/{n}/...) and the
// Management API (/management/...): a pure function from a request to its
// answer, over the device table.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "device_table.h"
#include "http_types.h"

namespace nbalpaca {

struct ServerInfo {
    std::string version;     // the server's
    std::string sdkVersion;  // the library's
};

// ASCOM error numbers.
enum AlpacaError : int {
    kNotImplemented = 0x400,
    kInvalidValue = 0x401,
    kNotConnected = 0x407,
    kActionNotImplemented = 0x40C,
    kDriverErrorBase = 0x500,  // plus the library's result code
};

constexpr int kInterfaceVersion = 4;

class AlpacaApi {
public:
    AlpacaApi(DeviceTable& devices, ServerInfo info);

    // Paths under /api/ and /management/.
    Answer handle(const Request& request);

    std::uint32_t lastServerTransactionId() const { return serverTransaction_.load(); }

    struct Outcome;  // what a member gives back (alpaca_api.cpp)

private:
    Answer management(const Request& request, const std::string& path);
    Answer device(const Request& request, const std::string& path);
    Outcome member(const Request& request, FocuserDevice& device, const std::string& name);
    Answer finish(const Request& request, const Outcome& outcome);

    DeviceTable& devices_;
    ServerInfo info_;
    std::atomic<std::uint32_t> serverTransaction_{0};
};

}  // namespace nbalpaca
