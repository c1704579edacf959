// Simulated focusers for the front ends' --simulate[=LIST] and simulation
// switches: LIST parsing and plugging the focusers into the simulated bus,
// which is served in real time (so a move takes time).
//
// LIST is a number N (N focusers, alternately a "NimboFocuserLark" of
// generation 2 and a "NimboFocuser" of generation 1), or comma-separated
// entries MODEL[@VERSION][+FAULT]:
//   MODEL    lark ("NimboFocuserLark", protocol 16.1.0) or main ("NimboFocuser",
//            protocol 1.0.0)
//   VERSION  the protocol version a.b.c (above 16.0.3 is generation 2;
//            0.0.0 is a focuser that reports none)
//   FAULT    silent (never answers), refuse (refuses every command),
//            oddname (friendly and Bluetooth name hold kOddName, as another
//            program may have written them), slowstart (the motor starts,
//            and its moving flag rises, kSlowStartMs after a move is taken)
//            or noserial (an empty serial number)
// An empty LIST is "lark,main"; a front end may give its own default.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim_bus.h"

namespace nbsim {

struct SimulatedFocuser {
    enum class Fault { None, Silent, Refuse, OddName, SlowStart, NoSerial };
    std::string model;
    std::uint32_t protocolVersion;
    Fault fault = Fault::None;
};

// Control bytes, a byte that is not UTF-8, a terminal escape, a backslash,
// a C1 control and a valid two-byte character: 20 bytes.
extern const char* const kOddName;

constexpr std::uint32_t kSlowStartMs = 300;

// The help text's description of LIST, for every front end's --help; each
// front end says its own default.
extern const char* const kSimulateListHelp;

// On failure error says why, beginning with "--simulate: ".
bool parseSimulateList(const std::string& list, std::vector<SimulatedFocuser>& out, std::string& error);

// Installs the simulated bus in real time and plugs the focusers: serial
// numbers "NBF-SIM-0001" onward, friendly names "Sim focuser 1" onward.
// Returns the plugged devices in LIST order.
std::vector<std::shared_ptr<SimDevice>> startSimulation(const std::vector<SimulatedFocuser>& focusers);

// Refuses (status 1) or accepts (status 0) every command of the device.
void setRefuseCommands(const std::shared_ptr<SimDevice>& device, bool refuse);

}  // namespace nbsim
