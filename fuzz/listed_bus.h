// A HID bus whose enumerations come from the fuzz input: many entries,
// duplicate paths, paths around and past 256 bytes, entries of other
// products, devices that vanish between the enumeration and the open, and
// silent ones. Devices that answer run the simulated focuser's firmware.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "device/hid_backend.h"
#include "fuzz_input.h"

namespace nbfuzz {

struct ListedEntry {
    bool hasPath = true;  // hidapi always gives one; the library must cope all the same
    std::string path;
    bool otherProduct = false;
    bool vanished = false;  // listed, but gone: the open fails, so does every exchange
    bool silent = false;    // opens, never answers
    bool lark = false;
};

// The next enumeration read from the input.
std::vector<ListedEntry> readEnumeration(FuzzInput& input);

const nbf::HidBackend& listedBus();
// What the bus lists from now on. Of entries that share a path, the first
// of the focuser's product decides how that device behaves.
void listOnBus(const std::vector<ListedEntry>& entries);
int openHandles();

}  // namespace nbfuzz
