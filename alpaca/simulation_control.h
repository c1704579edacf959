// Test-only endpoints over the simulated focusers, enabled by
// --simulate-control (which needs --simulate): PUT /simulation/{i}/{action}
// with action unplug, replug, silence or answer, i the focuser's place in
// the --simulate LIST from 0; PUT /simulation/plug plugs one more (a lark,
// with the friendlyName and serialNumber parameters if given), answering its
// index. Never part of normal operation. After each switch, changed() runs
// (the server forgets its readings, so the next read sees the change).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "router.h"
#include "simulation.h"

namespace nbalpaca {

Router::Hook simulationControl(std::shared_ptr<nbsim::Simulation> simulation, std::function<void()> changed);

}  // namespace nbalpaca
