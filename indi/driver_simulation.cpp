// INDI's Simulation switch: simulated focusers inside the driver's process,
// and a Simulator tab that unplugs, silences and stalls the connected one.
#include <cstdlib>
#include <memory>

#include "commands/catalogue.h"
#include "driver.h"
#include "sim_bus.h"
#include "simulate_list.h"

namespace nbindi {
namespace {

// Which focusers the simulation has, in the --simulate LIST form; read only
// in simulation.
constexpr const char* kSimulateVariable = "NBFOCUSER_INDI_SIMULATE";
constexpr const char* kDefaultSimulation = "lark";

void emptyRegistry() {
    int count = 0, ids[MAX_FOCUSERS];
    NBFocuserScan(&count, ids);
}

}  // namespace

bool NBFocuserDriver::startSimulationIfNeeded(std::string& error) {
    if (!simulated_.empty()) return true;
    const char* list = std::getenv(kSimulateVariable);
    std::vector<nbsim::SimulatedFocuser> focusers;
    if (!nbsim::parseSimulateList(list && *list ? list : kDefaultSimulation, focusers, error)) {
        error = std::string(kSimulateVariable) + error.substr(error.find(':'));
        return false;
    }
    if (focusers.empty()) {
        error = std::string(kSimulateVariable) + " lists no focuser";
        return false;
    }
    nbsim::SimBus& bus = nbsim::SimBus::instance();
    // Drop whatever real focusers the registry holds before the seam moves.
    bus.reset();
    bus.install();
    emptyRegistry();
    simulated_ = nbsim::startSimulation(focusers);
    // Reports take their USB frames, as with a real focuser.
    bus.useUsbFrameTiming(true);
    LOGF_INFO("Simulation: %zu simulated focusers.", simulated_.size());
    return true;
}

void NBFocuserDriver::stopSimulation() {
    if (simulated_.empty()) return;
    nbsim::SimBus& bus = nbsim::SimBus::instance();
    bus.reset();
    emptyRegistry();
    bus.uninstall();
    simulated_.clear();
}

void NBFocuserDriver::simulationTriggered(bool enable) {
    if (!enable) stopSimulation();
}

void NBFocuserDriver::defineSimulatorProperties() {
    defineProperty(SimPlugSP);
    defineProperty(SimSilentSP);
    defineProperty(SimStallSP);
    defineProperty(SimTrafficNP);
}

void NBFocuserDriver::deleteSimulatorProperties() {
    for (const char* name : {SimPlugSP.getName(), SimSilentSP.getName(), SimStallSP.getName(), SimTrafficNP.getName()})
        deleteProperty(name);
}

// The simulated focuser the driver is connected to.
std::shared_ptr<nbsim::SimDevice> NBFocuserDriver::simulatedFocuser() {
    const std::string serial = link_.identity().serialNumber;
    return nbsim::SimBus::instance().locked([&]() -> std::shared_ptr<nbsim::SimDevice> {
        for (const auto& device : simulated_) {
            const auto& field = device->firmware.serialNumber;
            std::string text(field.begin(), field.end());
            text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
            if (text == serial) return device;
        }
        return nullptr;
    });
}

bool NBFocuserDriver::handleSimulator(const char* name, ISState* states, char* names[], int n) {
    INDI::PropertySwitch* property = SimPlugSP.isNameMatch(name)     ? std::addressof(SimPlugSP)
                                     : SimSilentSP.isNameMatch(name) ? std::addressof(SimSilentSP)
                                     : SimStallSP.isNameMatch(name)  ? std::addressof(SimStallSP)
                                                                     : nullptr;
    if (!property) return false;
    const std::shared_ptr<nbsim::SimDevice> device = isSimulation() ? simulatedFocuser() : nullptr;
    if (!device) {
        property->setState(IPS_ALERT);
        property->apply("No simulated focuser is connected.");
        return true;
    }
    nbsim::SimBus& bus = nbsim::SimBus::instance();
    property->update(states, names, n);
    if (property == std::addressof(SimPlugSP)) {
        const bool plug = SimPlugSP[0u].getState() == ISS_ON;
        const bool plugged = bus.locked([&] { return device->plugged; });
        if (plug && !plugged) bus.replug(device);
        if (!plug && plugged) bus.unplug(device);
        SimPlugSP.setState(IPS_OK);
        SimPlugSP.apply(plug ? "Simulated focuser plugged in." : "Simulated focuser unplugged.");
    } else if (property == std::addressof(SimSilentSP)) {
        const bool silent = SimSilentSP[0u].getState() == ISS_ON;
        bus.locked([&] { device->faults.silent = silent; });
        SimSilentSP.setState(IPS_OK);
        SimSilentSP.apply(silent ? "Simulated focuser silent." : "Simulated focuser answers again.");
    } else {
        const bool stall = SimStallSP[0u].getState() == ISS_ON;
        SimStallSP.reset();
        if (stall) bus.locked([&] { device->firmware.stall(bus.nowMs()); });
        SimStallSP.setState(IPS_OK);
        if (stall)
            SimStallSP.apply("Simulated focuser stalled.");
        else
            SimStallSP.apply();
    }
    return true;
}

// What the simulated focusers received since the last count, so that a
// client sees the driver's traffic (status exchanges per period, or that a
// refused move sent nothing).
void NBFocuserDriver::countSimulatedTraffic() {
    nbsim::SimBus::instance().locked([&] {
        for (const auto& device : simulated_) {
            for (const nbsim::SentReport& report : device->sentReports) {
                const std::uint8_t code = report[1];  // after the report id
                simAllRequests_ += 1;
                if (code == nbf::CMD_GET_STATUS_V1 || code == nbf::CMD_GET_STATUS_V2) simStatusRequests_ += 1;
                if (code == nbf::CMD_MOVE || code == nbf::CMD_MOVE_TO || code == nbf::CMD_STOP_MOVE ||
                    code == nbf::CMD_SYNC_POSITION || code == nbf::CMD_SET_ZERO_POSITION)
                    simMotionCommands_ += 1;
            }
            device->sentReports.clear();
        }
    });
    SimTrafficNP[0u].setValue(simStatusRequests_);
    SimTrafficNP[1u].setValue(simMotionCommands_);
    SimTrafficNP[2u].setValue(simAllRequests_);
}

}  // namespace nbindi
