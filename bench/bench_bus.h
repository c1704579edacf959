// The simulated bus as the benchmarks use it: reached through a HID table
// whose every call is marked as transport for the allocation count, with
// report recording off, log lines into a null sink and the registry empty
// at the start.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "device/hid_backend.h"
#include "device/report_frame.h"
#include "sim_bus.h"

namespace nbbench {

// The simulated bus's HID functions, each inside a TransportCall.
const nbf::HidBackend& benchTransport();

// Unplugs everything, empties the registry, installs benchTransport, log
// level 2 into the null sink. The focusers' cross-process locks are the
// simulator's own (SimBus::lockDirectory), so that no other program on the
// machine (a test suite, say) makes the exchanges wait.
void freshBus();

// Plugs a focuser whose reports are not recorded (the record would allocate).
std::shared_ptr<nbsim::SimDevice> plugQuiet(const nbsim::SimIdentity& identity = {});

// NBFocuserScan; the ids found (empty on failure).
std::vector<int> scanIds();

// Log lines the null sink has taken since the process started.
std::uint64_t linesLogged();

// The transport calls of one exchange made directly, without the library: a
// 0 ms drain read, the write of a prepared report, the read of the reply.
class RawExchange {
public:
    explicit RawExchange(const std::shared_ptr<nbsim::SimDevice>& device);
    RawExchange(const std::shared_ptr<nbsim::SimDevice>& device, const nbf::Frame& request);
    ~RawExchange();
    RawExchange(const RawExchange&) = delete;
    RawExchange& operator=(const RawExchange&) = delete;

    // Prepares the report of the next exchanges.
    void load(const nbf::Frame& request) noexcept;
    // Bytes of the reply read, as hid_read_timeout returns it.
    int run(int timeoutMs) noexcept;
    // The reply as read: code, length, payload.
    const std::uint8_t* reply() const noexcept { return input_; }

private:
    // An output report: report id 0, then the frame.
    static constexpr std::size_t kCodeOffset = 1;
    static constexpr std::size_t kLengthOffset = 2;
    static constexpr std::size_t kPayloadOffset = 1 + nbf::kFrameHeaderSize;
    hid_device* handle_;
    std::uint8_t report_[nbf::kReportSize] = {};
    std::uint8_t input_[nbf::kReportSize] = {};
};

}  // namespace nbbench
