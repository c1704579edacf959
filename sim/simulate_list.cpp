/*
 * Turns the text of a --simulate option into a list of focusers, then plugs one simulated device
 * per list entry into the shared SimBus. parseSimulateList takes either a count or comma-separated
 * entries; parseEntry reads one entry, starting from the model's defaults and laying version and
 * fault over them, and the first bad entry ends the parse with a message in error. startSimulation
 * takes the finished list, puts the bus on real time and sets the device faults after plugging,
 * under the bus lock.
 */
#include "simulate_list.h"

#include <cctype>
#include <cstdio>

#include "commands/catalogue.h"

namespace nbsim {
namespace {

constexpr const char* kLarkModel = "NimboFocuserLark";
constexpr const char* kMainModel = "NimboFocuser";
constexpr std::uint32_t kLarkProtocol = 0x10010000;  // 16.1.0: generation 2 (above 16.0.3)
constexpr std::uint32_t kMainProtocol = 0x01000000;  // 1.0.0
constexpr unsigned kMostSimulated = 33;              // one beyond the registry, to try its limit

// Text from a user, shown in an error: printable ASCII as it is, the rest as \xNN.
std::string shown(const std::string& text) {
    std::string out = "'";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            // Room for a backslash, an x, two hex digits and the terminating zero; c is unsigned,
            // so it never needs more digits.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += c == '\\' ? std::string("\\\\") : std::string(hex);
        }
    }
    return out + "'";
}

SimulatedFocuser ofModel(bool lark) {
    return lark ? SimulatedFocuser{kLarkModel, kLarkProtocol} : SimulatedFocuser{kMainModel, kMainProtocol};
}

// "a.b.c", each 0 to 255, as a version word with bits 7-0 zero.
bool parseVersion(const std::string& text, std::uint32_t& out) {
    std::uint32_t word = 0;
    std::size_t i = 0;
    for (int part = 0; part < 3; ++part) {
        if (part > 0 && (i >= text.size() || text[i++] != '.')) return false;
        const std::size_t start = i;
        std::uint32_t value = 0;
        // Stops after three digits, so value stays at 999 or below. A fourth digit is left over
        // and fails as a missing dot or as trailing text.
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - start < 3)
            value = value * 10 + static_cast<std::uint32_t>(text[i++] - '0');
        if (i == start || value > 255) return false;
        // The parts fill the word from the top byte down: 16.0.3 becomes 0x10000300.
        word |= value << (24 - 8 * part);
    }
    // Written even when text follows the third part, so out counts only if the result is true.
    out = word;
    return i == text.size();
}

bool parseEntry(const std::string& entry, SimulatedFocuser& out, std::string& error) {
    std::string rest = entry;
    std::string fault, version;
    if (const std::size_t plus = rest.find('+'); plus != std::string::npos) {
        fault = rest.substr(plus + 1);
        rest.resize(plus);
    }
    if (const std::size_t at = rest.find('@'); at != std::string::npos) {
        version = rest.substr(at + 1);
        rest.resize(at);
    }
    if (rest != "lark" && rest != "main") {
        error = "--simulate: unknown model " + shown(rest) + " (lark or main)";
        return false;
    }
    // Replaces the whole of out, so it has to come before the version and fault are stored.
    out = ofModel(rest == "lark");
    if (!version.empty() && !parseVersion(version, out.protocolVersion)) {
        error = "--simulate: " + shown(version) + " is not a version a.b.c (each 0 to 255)";
        return false;
    }
    if (fault == "silent") {
        out.fault = SimulatedFocuser::Fault::Silent;
    } else if (fault == "refuse") {
        out.fault = SimulatedFocuser::Fault::Refuse;
    } else if (fault == "oddname") {
        out.fault = SimulatedFocuser::Fault::OddName;
    } else if (fault == "slowstart") {
        out.fault = SimulatedFocuser::Fault::SlowStart;
    } else if (fault == "noserial") {
        out.fault = SimulatedFocuser::Fault::NoSerial;
    } else if (!fault.empty()) {
        error = "--simulate: unknown fault " + shown(fault) + " (silent, refuse, oddname, slowstart or noserial)";
        return false;
    }
    return true;
}

}  // namespace

const char* const kSimulateListHelp =
    "LIST is a number N (N focusers, alternately a generation-2 \"NimboFocuserLark\" and a\n"
    "generation-1 \"NimboFocuser\"), or comma-separated entries MODEL[@VERSION][+FAULT]:\n"
    "MODEL is lark or main, VERSION a protocol version a.b.c (above 16.0.3 is generation 2,\n"
    "0.0.0 reports none), FAULT silent (never answers), refuse (refuses every command),\n"
    "oddname (names with control and non-UTF-8 bytes), slowstart (the motor starts 0.3 s\n"
    "after a move is taken) or noserial (an empty serial number).\n"
    "Serial numbers are NBF-SIM-0001 onward.\n";

// An empty list means one focuser of each model, "3" gives lark, main, lark, and "0" succeeds with
// none. After a failure out may still hold the entries before the bad one, so use it only on true.
bool parseSimulateList(const std::string& list, std::vector<SimulatedFocuser>& out, std::string& error) {
    out.clear();
    const std::string text = list.empty() ? "lark,main" : list;
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        // At most 3 digits are read, so no count can overflow.
        unsigned count = 0;
        for (std::size_t i = 0; i < text.size() && count <= kMostSimulated; ++i)
            count = count * 10 + static_cast<unsigned>(text[i] - '0');
        // The loop stops as soon as count passes the limit ("9999" stops at 99), so the message
        // shows the typed text instead of count.
        if (count > kMostSimulated) {
            error = "--simulate: the number of focusers must be from 0 to " + std::to_string(kMostSimulated) +
                    ", not " + shown(text);
            return false;
        }
        for (unsigned i = 0; i < count; ++i) out.push_back(ofModel(i % 2 == 0));
        return true;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        SimulatedFocuser focuser;
        // For the last entry comma is npos and the length is huge; substr cuts it at the end of
        // the text. A trailing comma leaves an empty entry, which parseEntry refuses as an unknown
        // model.
        if (!parseEntry(text.substr(start, comma - start), focuser, error)) return false;
        out.push_back(focuser);
        if (out.size() > kMostSimulated) {
            error = "--simulate: at most " + std::to_string(kMostSimulated) + " focusers";
            return false;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

// The literal is split after \x01 because a hex escape takes in every hex digit that follows, and
// b is one.
const char* const kOddName = "a\x01" "b\xFF\x1B[31m\\\xC2\x85\xC3\xA9\t";

// Gives status 1 to each catalogue entry of kind Command and leaves the other kinds alone. Turning
// it off erases those entries, including any status set for a command by other means.
void setRefuseCommands(const std::shared_ptr<SimDevice>& device, bool refuse) {
    SimBus::instance().locked([&] {
        for (const nbf::CommandInfo& info : nbf::kCatalogue) {
            if (info.kind != nbf::CommandKind::Command) continue;
            if (refuse)
                device->faults.commandStatus[info.code] = 1;
            else
                device->faults.commandStatus.erase(info.code);
        }
    });
}

// Call it while no focuser is registered, as install() requires. Numbering starts at 1 on each
// call, so a second call hands out the same serial numbers again.
std::vector<std::shared_ptr<SimDevice>> startSimulation(const std::vector<SimulatedFocuser>& focusers) {
    SimBus& bus = SimBus::instance();
    bus.install();
    bus.useRealTime(true);
    std::vector<std::shared_ptr<SimDevice>> devices;
    int number = 0;
    for (const SimulatedFocuser& focuser : focusers) {
        ++number;
        SimIdentity identity;
        identity.model = focuser.model;
        identity.protocolVersion = focuser.protocolVersion;
        char serial[24];
        std::snprintf(serial, sizeof serial, "NBF-SIM-%04d", number);
        identity.serialNumber = focuser.fault == SimulatedFocuser::Fault::NoSerial ? "" : serial;
        identity.friendlyName = "Sim focuser " + std::to_string(number);
        identity.bluetoothName = "NBF-SIM-" + std::to_string(number);
        if (focuser.fault == SimulatedFocuser::Fault::OddName) {
            identity.friendlyName = kOddName;
            identity.bluetoothName = kOddName;
        }
        auto device = bus.plug(identity);
        // The device is on the bus from plug() onward, so its state is changed only with the bus
        // locked.
        if (focuser.fault == SimulatedFocuser::Fault::Silent) bus.locked([&] { device->faults.silent = true; });
        if (focuser.fault == SimulatedFocuser::Fault::Refuse) setRefuseCommands(device, true);
        if (focuser.fault == SimulatedFocuser::Fault::SlowStart)
            bus.locked([&] { device->firmware.startDelayMs = kSlowStartMs; });
        devices.push_back(std::move(device));
    }
    return devices;
}

}  // namespace nbsim
