// The tool's one simulation, started by --simulate and shared by every line
// of a shell.
#pragma once

#include "simulation.h"

namespace cli {

nbsim::Simulation& toolSimulation();

}  // namespace cli
