// --simulate[=LIST]: simulated focusers inside this process, served to the
// library through its HID seam in real time (so a move takes time).
//
// LIST is a number N (N focusers, alternately a "NimboFocuserLark" of
// generation 2 and a "NimboFocuser" of generation 1), or comma-separated
// entries MODEL[@VERSION][+FAULT]:
//   MODEL    lark ("NimboFocuserLark", protocol 16.1.0) or main ("NimboFocuser",
//            protocol 1.0.0)
//   VERSION  the protocol version a.b.c (above 16.0.3 is generation 2;
//            0.0.0 is a focuser that reports none)
//   FAULT    silent (never answers) or refuse (refuses every command)
// Without LIST: "lark,main".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct SimulatedFocuser {
    enum class Fault { None, Silent, Refuse };
    std::string model;
    std::uint32_t protocolVersion;
    Fault fault = Fault::None;
};

bool parseSimulateList(const std::string& list, std::vector<SimulatedFocuser>& out, std::string& error);

// Installs the simulated bus and plugs the focusers: serial numbers
// "NBF-SIM-0001" onward, friendly names "Sim focuser 1" onward.
void startSimulation(const std::vector<SimulatedFocuser>& focusers);

}  // namespace cli
