// Enumerations from the fuzz input, several scans in a row. After each scan
// the registry must hold what the enumeration allows: the first 32 distinct
// focuser paths that are still answered or can be opened (paths of 256 bytes
// or more cannot be kept, so they are refused), in enumeration order; a kept
// focuser keeps its id, a new one gets an id above every id given before,
// a dropped id is refused, and no device stays open that is not registered.
// An object made while its device was silent holds no protocol version, so
// the next scan replaces it with a new one instead of keeping it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "NBFocuser.h"
#include "fuzz_checks.h"
#include "listed_bus.h"
#include "platform/platform.h"

using namespace nbfuzz;

namespace {

constexpr int kRounds = 3;
constexpr std::size_t kDevicePathSize = 256;

struct Expected {
    std::string path;
    int keptId = -1;  // -1: a new object
    bool whole = false;
};

struct Registered {
    int id = -1;
    bool whole = false;  // its version query answered when it was made
};

std::vector<Expected> expectedRegistry(const std::vector<ListedEntry>& entries,
                                       const std::map<std::string, Registered>& registered) {
    std::vector<Expected> out;
    for (const ListedEntry& entry : entries) {
        if (entry.otherProduct) continue;
        const std::string path = entry.hasPath ? entry.path : "";
        if (std::any_of(out.begin(), out.end(), [&](const Expected& e) { return e.path == path; })) continue;
        if (out.size() == MAX_FOCUSERS) break;
        // The first listed entry of a path decides how its device behaves.
        const ListedEntry* device = nullptr;
        for (const ListedEntry& e : entries)
            if (e.hasPath && !e.otherProduct && e.path == path) {
                device = &e;
                break;
            }
        const bool reachable = device && !device->vanished;
        const auto old = registered.find(path);
        if (old != registered.end() && old->second.whole && reachable && !device->silent)
            out.push_back({path, old->second.id, true});
        else if (reachable && path.size() < kDevicePathSize)
            out.push_back({path, -1, !device->silent});
    }
    return out;
}

int highestIdGiven = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nbf::platform::setSleepHook([](unsigned) {});
    nbf::platform::setLogSink(logSink());
    nbf::setHidBackend(&listedBus());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    std::map<std::string, Registered> registered;  // by path, after the last scan
    for (int round = 0; round < kRounds && !input.empty(); ++round) {
        const std::vector<ListedEntry> entries = readEnumeration(input);
        const std::vector<Expected> expected = expectedRegistry(entries, registered);
        listOnBus(entries);

        const nbtest::ScanOutcome scanned = nbtest::callScan();
        checkScan(scanned);
        require(scanned.ids.size() == expected.size(), "scan registered other focusers than listed", "NBFocuserScan");
        std::map<std::string, Registered> now;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const int id = scanned.ids[i];
            if (expected[i].keptId >= 0) {
                require(id == expected[i].keptId, "a kept focuser changed its id", "NBFocuserScan");
            } else {
                require(id > highestIdGiven, "a new focuser got a used id", "NBFocuserScan");
                highestIdGiven = id;
            }
            now[expected[i].path] = {id, expected[i].whole};
            require(NBFocuserClose(id) == NB_SUCCESS, "a registered id is refused", "NBFocuserClose");
        }
        for (const auto& old : registered) {
            const int id = old.second.id;
            if (std::none_of(now.begin(), now.end(), [id](const auto& kept) { return kept.second.id == id; }))
                require(NBFocuserClose(id) == NB_ERROR_INVALID_ID, "a dropped id is accepted", "NBFocuserClose");
        }
        require(openHandles() == static_cast<int>(expected.size()), "devices open that are not registered",
                "NBFocuserScan");
        registered = now;
    }

    listOnBus({});
    const nbtest::ScanOutcome emptied = nbtest::callScan();
    checkScan(emptied);
    require(emptied.ids.empty() && openHandles() == 0, "the empty bus left focusers behind", "NBFocuserScan");
    return 0;
}
