// A row of a failure table: what goes wrong on the bus, and the result a
// call gives for it.
#pragma once

#include <functional>
#include <memory>

#include "sim_bus.h"

namespace nbtest {

struct FaultCase {
    const char* name;
    std::function<void(nbsim::SimFaults&)> set;
    int result;
};

// Clears the device's faults and sets the case's, with the bus locked.
inline void useFault(const std::shared_ptr<nbsim::SimDevice>& device, const FaultCase& fault) {
    nbsim::SimBus::instance().locked([&] {
        device->faults = {};
        fault.set(device->faults);
    });
}

}  // namespace nbtest
