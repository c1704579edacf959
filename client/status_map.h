// What the status record's values mean. The library passes them through
// uninterpreted; which field carries the position, the moving flag and the
// stall flag is the firmware's business, so it is a map a vendor sets at
// build time (NBFOCUSER_STATUS_*_FIELD) and a front end may override.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NBFocuser.h"

namespace nbclient {

// The status record's values by name, in the record's order (the reserved
// words left out).
struct StatusValue {
    const char* name;
    bool generationTwoOnly;  // a generation-1 focuser does not report it
    bool temperature;        // hundredths of a degree Celsius, INT32_MIN for no reading
    std::int64_t (*get)(const NBFocuserStatus&);
};
const std::vector<StatusValue>& statusValues();
const StatusValue* findStatusValue(std::string_view name);

enum class StatusRole { Position, Moving, Stalled };
constexpr StatusRole kStatusRoles[] = {StatusRole::Position, StatusRole::Moving, StatusRole::Stalled};
// "position", "moving", "stalled".
const char* roleName(StatusRole role);
std::optional<StatusRole> roleOf(std::string_view name);

class StatusFieldMap {
public:
    // The build-time map (the simulator's layout unless a vendor set another).
    StatusFieldMap();

    const std::string& field(StatusRole role) const { return fields_[static_cast<int>(role)]; }
    // Only a status value that is not a temperature can carry a role; false,
    // with the reason and the names allowed in error, for any other name.
    bool setField(StatusRole role, const std::string& name, std::string& error);
    // The names a role may take.
    static std::vector<std::string> allowedFields();

    bool operator==(const StatusFieldMap& other) const { return fields_ == other.fields_; }

private:
    std::vector<std::string> fields_;
};

struct Reading {
    std::int32_t position = 0;  // signed 32-bit
    bool moving = false;
    bool stalled = false;
    // Degrees Celsius: the sensor's when it has a reading, else the thermistor's.
    std::optional<double> temperature;
    std::optional<double> thermistor;
    std::optional<double> sensor;
    std::optional<double> secondThermistor;  // generation 2 only
    NBFocuserStatus raw{};
};

// generation: 1 or 2, as generationOf() gives it.
Reading interpret(const NBFocuserStatus& status, const StatusFieldMap& map, int generation);

// Hundredths of a degree as degrees; nothing for the no-reading marker.
std::optional<double> degreesCelsius(std::int32_t hundredths);

}  // namespace nbclient
