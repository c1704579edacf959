#include "simulation.h"

#include <algorithm>
#include <cstring>

#include "NBFocuser.h"

namespace nbsim {
namespace {

void emptyRegistry() {
    int count = 0, ids[MAX_FOCUSERS];
    NBFocuserScan(&count, ids);
}

void quiet(const std::shared_ptr<SimDevice>& device) {
    SimBus::instance().locked([&] {
        device->recordReports = false;
        device->sentReports.clear();
    });
}

}  // namespace

bool Simulation::start(const std::string& list, std::string& error, bool usbFrameTiming) {
    std::vector<SimulatedFocuser> focusers;
    if (!parseSimulateList(list, focusers, error)) return false;
    start(focusers, usbFrameTiming);
    return true;
}

void Simulation::start(const std::vector<SimulatedFocuser>& focusers, bool usbFrameTiming) {
    std::lock_guard<std::mutex> guard(mutex_);
    SimBus& bus = SimBus::instance();
    bus.reset();
    bus.install();
    emptyRegistry();
    devices_ = startSimulation(focusers);
    for (const auto& device : devices_) quiet(device);
    bus.useUsbFrameTiming(usbFrameTiming);
}

void Simulation::stop() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (devices_.empty()) return;
    SimBus& bus = SimBus::instance();
    bus.reset();
    emptyRegistry();
    bus.uninstall();
    devices_.clear();
}

bool Simulation::running() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return !devices_.empty();
}

std::size_t Simulation::size() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return devices_.size();
}

std::shared_ptr<SimDevice> Simulation::at(std::size_t index) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return index < devices_.size() ? devices_[index] : nullptr;
}

std::shared_ptr<SimDevice> Simulation::bySerial(const std::string& serialNumber) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return SimBus::instance().locked([&]() -> std::shared_ptr<SimDevice> {
        for (const auto& device : devices_) {
            const auto& field = device->firmware.serialNumber;
            const auto end = std::find(field.begin(), field.end(), '\0');
            if (std::string(field.begin(), end) == serialNumber) return device;
        }
        return nullptr;
    });
}

std::size_t Simulation::plugAnother(const std::optional<std::string>& friendlyName,
                                   const std::optional<std::string>& serialNumber) {
    std::lock_guard<std::mutex> guard(mutex_);
    const std::size_t number = devices_.size() + 1;
    SimIdentity identity;
    identity.protocolVersion = 0x10010000;
    char serial[24];
    std::snprintf(serial, sizeof serial, "NBF-SIM-%04zu", number);
    identity.serialNumber = serial;
    identity.friendlyName = "Sim focuser " + std::to_string(number);
    if (friendlyName) identity.friendlyName = *friendlyName;
    if (serialNumber) identity.serialNumber = *serialNumber;
    auto device = SimBus::instance().plug(identity);
    quiet(device);
    devices_.push_back(std::move(device));
    return devices_.size() - 1;
}

void Simulation::setPlugged(const std::shared_ptr<SimDevice>& device, bool plugged) {
    SimBus& bus = SimBus::instance();
    const bool now = bus.locked([&] { return device->plugged; });
    if (plugged && !now) bus.replug(device);
    if (!plugged && now) bus.unplug(device);
}

void Simulation::setSilent(const std::shared_ptr<SimDevice>& device, bool silent) {
    SimBus::instance().locked([&] { device->faults.silent = silent; });
}

void Simulation::silenceLater(const std::shared_ptr<SimDevice>& device, unsigned afterMs, unsigned forMs) {
    SimBus& bus = SimBus::instance();
    bus.locked([&] {
        device->faults.silentFromMs = bus.nowMs() + afterMs;
        device->faults.silentUntilMs = device->faults.silentFromMs + forMs;
    });
}

void Simulation::stall(const std::shared_ptr<SimDevice>& device) {
    SimBus& bus = SimBus::instance();
    bus.locked([&] { device->firmware.stall(bus.nowMs()); });
}

TrafficCounts Simulation::traffic() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return SimBus::instance().locked([&] {
        TrafficCounts sum;
        for (const auto& device : devices_) {
            sum.all += device->traffic.all;
            sum.status += device->traffic.status;
            sum.motion += device->traffic.motion;
        }
        return sum;
    });
}

}  // namespace nbsim
