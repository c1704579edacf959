// What the server keeps about each focuser, by serial number: its Alpaca
// identity (device number, UniqueID) and the user's settings.
#pragma once

#include <cstdint>
#include <string>

#include "status_map.h"
#include "travel.h"

namespace nbalpaca {

struct FocuserSettings {
    std::uint32_t deviceNumber = 0;
    std::string uniqueId;
    std::string name;  // the Alpaca name; the focuser's own friendly name at first sight
    std::int32_t maxStep = NBFOCUSER_DEFAULT_MAX_POSITION;
    std::int32_t maxIncrement = NBFOCUSER_DEFAULT_MAX_POSITION;
    double stepSize = 1.0;  // micrometres per step; 0 when unknown
    nbclient::StatusFieldMap statusFields;
};

// Longest name accepted, in bytes.
constexpr std::size_t kMaxNameBytes = 64;

// Empty when the user's part is acceptable, else why not.
std::string checkSettings(const FocuserSettings& settings);

// A random UUID (version 4), for a focuser seen for the first time.
std::string newUniqueId();

}  // namespace nbalpaca
