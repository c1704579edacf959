/*
 * Turns the text of --simulate into focuser descriptions, then plugs one simulated device for each
 * into the process-wide bus. parseSimulateList expands a plain count itself and passes each
 * comma-separated entry to parseEntry; both return false with a message in error. The bus is
 * untouched until startSimulation receives the list, so a faulty list can be turned down first.
 */
#include "simulate.h"

#include <cstdio>

#include "args.h"
#include "commands/catalogue.h"
#include "escape.h"
#include "sim_bus.h"
#include "versions.h"

namespace cli {
namespace {

constexpr const char* kLarkModel = "NimboFocuserLark";
constexpr const char* kMainModel = "NimboFocuser";
constexpr std::uint32_t kLarkProtocol = 0x10010000;  // 16.1.0: generation 2 (above 16.0.3)
constexpr std::uint32_t kMainProtocol = 0x01000000;  // 1.0.0
constexpr std::int64_t kMostSimulated = 33;          // one beyond the registry, to try its limit

SimulatedFocuser ofModel(bool lark) {
    return lark ? SimulatedFocuser{kLarkModel, kLarkProtocol} : SimulatedFocuser{kMainModel, kMainProtocol};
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
    if (rest == "lark" || rest == "main") {
        // Sets the whole description, so it must come before the version and the fault, which
        // overwrite single members. Without a version the model's own protocol stays.
        out = ofModel(rest == "lark");
    } else {
        error = "--simulate: unknown model '" + escapeText(rest) + "' (lark or main)";
        return false;
    }
    if (!version.empty() && !parseDottedVersion(version, out.protocolVersion)) {
        error = "--simulate: '" + escapeText(version) + "' is not a version a.b.c (each 0 to 255)";
        return false;
    }
    if (fault == "silent") {
        out.fault = SimulatedFocuser::Fault::Silent;
    } else if (fault == "refuse") {
        out.fault = SimulatedFocuser::Fault::Refuse;
    } else if (!fault.empty()) {
        error = "--simulate: unknown fault '" + escapeText(fault) + "' (silent or refuse)";
        return false;
    }
    return true;
}

}  // namespace

// out may hold the entries before the fault when this returns false, so it is of use only on true.
bool parseSimulateList(const std::string& list, std::vector<SimulatedFocuser>& out, std::string& error) {
    out.clear();
    const std::string text = list.empty() ? "lark,main" : list;
    // Digits alone mean a count: "3" gives lark, main, lark, and "0" an empty list. The text
    // cannot be empty here, as the default has taken its place.
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        std::int64_t count;
        if (!parseRange(text, "--simulate: the number of focusers", 0, kMostSimulated, count, error)) return false;
        for (std::int64_t i = 0; i < count; ++i) out.push_back(ofModel(i % 2 == 0));
        return true;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        SimulatedFocuser focuser;
        // For the last entry comma is npos, and substr cuts the oversized length at the end of the
        // text. An empty entry, as in "lark,,main", fails as an unknown model.
        if (!parseEntry(text.substr(start, comma - start), focuser, error)) return false;
        out.push_back(focuser);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Checked after the loop, so a malformed entry is reported ahead of an excess of entries.
    if (static_cast<std::int64_t>(out.size()) > kMostSimulated) {
        error = "--simulate: at most " + std::to_string(kMostSimulated) + " focusers";
        return false;
    }
    return true;
}

// Numbers run from 1 in list order and go into the serial number, padded to four digits, and into
// both names, which keeps the devices distinguishable.
void startSimulation(const std::vector<SimulatedFocuser>& focusers) {
    nbsim::SimBus& bus = nbsim::SimBus::instance();
    bus.install();
    bus.useRealTime(true);
    int number = 0;
    for (const SimulatedFocuser& focuser : focusers) {
        ++number;
        nbsim::SimIdentity identity;
        identity.model = focuser.model;
        identity.protocolVersion = focuser.protocolVersion;
        char serial[24];
        std::snprintf(serial, sizeof serial, "NBF-SIM-%04d", number);
        identity.serialNumber = serial;
        identity.friendlyName = "Sim focuser " + std::to_string(number);
        identity.bluetoothName = "NBF-SIM-" + std::to_string(number);
        auto device = bus.plug(identity);
        // Faults are set on the plugged device, inside the bus's lock. Refuse gives status 1 to
        // each catalogue entry of kind Command; entries of other kinds keep their normal answer.
        bus.locked([&] {
            if (focuser.fault == SimulatedFocuser::Fault::Silent) device->faults.silent = true;
            if (focuser.fault == SimulatedFocuser::Fault::Refuse)
                for (const nbf::CommandInfo& info : nbf::kCatalogue)
                    if (info.kind == nbf::CommandKind::Command) device->faults.commandStatus[info.code] = 1;
        });
    }
}

}  // namespace cli
