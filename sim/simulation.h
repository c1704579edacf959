// The one way a front end runs simulated focusers: --simulate LIST parsed,
// the simulated bus put in place of USB (the registry emptied first, so no
// real focuser's object outlives the switch), the focusers plugged, and
// their fault switches. Reports are counted, not kept: a front end runs for
// days. Safe to share between threads.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim_bus.h"
#include "simulate_list.h"

namespace nbsim {

class Simulation {
public:
    // False with the reason ("--simulate: ...") when LIST is wrong; then
    // nothing has changed. usbFrameTiming: every report takes its USB frame,
    // as with a real focuser.
    bool start(const std::string& list, std::string& error, bool usbFrameTiming = false);
    void start(const std::vector<SimulatedFocuser>& focusers, bool usbFrameTiming = false);
    // USB again, and the registry emptied of the simulated focusers.
    void stop();
    bool running() const;

    std::size_t size() const;
    // Null when there is no such focuser.
    std::shared_ptr<SimDevice> at(std::size_t index) const;
    std::shared_ptr<SimDevice> bySerial(const std::string& serialNumber) const;
    // One more focuser of the default model, numbered on; its index. The
    // names given, if any, as another program may have written them (any
    // bytes), in place of the numbered ones.
    std::size_t plugAnother(const std::optional<std::string>& friendlyName = std::nullopt,
                            const std::optional<std::string>& serialNumber = std::nullopt);

    // The fault switches.
    static void setPlugged(const std::shared_ptr<SimDevice>& device, bool plugged);
    static void setSilent(const std::shared_ptr<SimDevice>& device, bool silent);
    // Silent for forMs, beginning afterMs from now: a silence in the middle of
    // a call that holds its caller (a firmware upload in the tool's shell).
    static void silenceLater(const std::shared_ptr<SimDevice>& device, unsigned afterMs, unsigned forMs);
    static void stall(const std::shared_ptr<SimDevice>& device);
    // The requests of every simulated focuser so far.
    TrafficCounts traffic() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimDevice>> devices_;
};

}  // namespace nbsim
