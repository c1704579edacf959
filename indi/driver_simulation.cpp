// INDI's Simulation switch: simulated focusers inside the driver's process,
// and a Simulator tab that unplugs, silences and stalls the connected one.
#include <cstdlib>
#include <memory>

#include "driver.h"

namespace nbindi {
namespace {

// Which focusers the simulation has, in the --simulate LIST form; read only
// in simulation.
constexpr const char* kSimulateVariable = "NBFOCUSER_INDI_SIMULATE";
// Used when the variable is unset or empty.
constexpr const char* kDefaultSimulation = "lark";

}  // namespace

// Returns true at once if the simulation runs already, so a changed variable takes effect only
// after a stop. error is meaningful only when false is returned.
bool NBFocuserDriver::startSimulationIfNeeded(std::string& error) {
    if (simulation_.running()) return true;
    const char* list = std::getenv(kSimulateVariable);
    if (!simulation_.start(list && *list ? list : kDefaultSimulation, error, true)) {
        // Replaces what stands before the first colon with the variable's name, so that "x: bad"
        // becomes "NBFOCUSER_INDI_SIMULATE: bad" and the user sees which setting to correct.
        error = std::string(kSimulateVariable) + error.substr(error.find(':'));
        return false;
    }
    if (simulation_.size() == 0) {
        // Stopped again, because a simulation left running without focusers would make the next
        // call return true.
        simulation_.stop();
        error = std::string(kSimulateVariable) + " lists no focuser";
        return false;
    }
    LOGF_INFO("Simulation: %zu simulated focusers.", simulation_.size());
    return true;
}

void NBFocuserDriver::stopSimulation() { simulation_.stop(); }

// Switching on starts nothing here; startSimulationIfNeeded() does that.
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

// False means only that the name is none of the three simulator switches. A refusal also returns
// true, since the request was dealt with.
bool NBFocuserDriver::handleSimulator(const char* name, ISState* states, char* names[], int n) {
    INDI::PropertySwitch* property = SimPlugSP.isNameMatch(name)     ? std::addressof(SimPlugSP)
                                     : SimSilentSP.isNameMatch(name) ? std::addressof(SimSilentSP)
                                     : SimStallSP.isNameMatch(name)  ? std::addressof(SimStallSP)
                                                                     : nullptr;
    if (!property) return false;
    // The connected focuser is looked up by its serial number. The pointer is null outside
    // simulation or if no simulated focuser has that number. The shared pointer keeps the device
    // alive until the handler returns.
    const std::shared_ptr<nbsim::SimDevice> device =
        isSimulation() ? simulation_.bySerial(link_.identity().serialNumber) : nullptr;
    // Refused before update(), so the switches keep the positions they had.
    if (!device) {
        property->setState(IPS_ALERT);
        property->apply("No simulated focuser is connected.");
        return true;
    }
    property->update(states, names, n);
    if (property == std::addressof(SimPlugSP)) {
        // The first switch stands for plugged in; the property keeps its setting, as does the
        // silent one below.
        const bool plug = SimPlugSP[0].getState() == ISS_ON;
        nbsim::Simulation::setPlugged(device, plug);
        SimPlugSP.setState(IPS_OK);
        SimPlugSP.apply(plug ? "Simulated focuser plugged in." : "Simulated focuser unplugged.");
    } else if (property == std::addressof(SimSilentSP)) {
        const bool silent = SimSilentSP[0].getState() == ISS_ON;
        nbsim::Simulation::setSilent(device, silent);
        SimSilentSP.setState(IPS_OK);
        SimSilentSP.apply(silent ? "Simulated focuser silent." : "Simulated focuser answers again.");
    } else {
        // A push button, unlike the other two: its state is read and then reset. A request that
        // leaves it off stalls nothing and is answered without a message.
        const bool stall = SimStallSP[0].getState() == ISS_ON;
        SimStallSP.reset();
        if (stall) nbsim::Simulation::stall(device);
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
    const nbsim::TrafficCounts traffic = simulation_.traffic();
    SimTrafficNP[0].setValue(static_cast<double>(traffic.status));
    SimTrafficNP[1].setValue(static_cast<double>(traffic.motion));
    SimTrafficNP[2].setValue(static_cast<double>(traffic.all));
}

}  // namespace nbindi
