/*
 * Reads the status record by field name, so which field carries a role is data rather than code.
 * One table pairs each name with a getter; setField checks names against it and interpret fetches
 * values through it. A StatusFieldMap holds one field name per role, starting from the macros
 * below unless the build defines others. Temperatures bypass the map and come from their fixed
 * fields.
 */
#include "status_map.h"

#include <limits>

#ifndef NBFOCUSER_STATUS_POSITION_FIELD
#define NBFOCUSER_STATUS_POSITION_FIELD "statusInt10"
#endif
#ifndef NBFOCUSER_STATUS_MOVING_FIELD
#define NBFOCUSER_STATUS_MOVING_FIELD "statusByte8"
#endif
#ifndef NBFOCUSER_STATUS_STALLED_FIELD
#define NBFOCUSER_STATUS_STALLED_FIELD "statusByte9"
#endif

namespace nbclient {
namespace {

constexpr std::int32_t kNoReading = std::numeric_limits<std::int32_t>::min();

// Name and getter come from the same token, so they cannot drift apart. The lambda captures
// nothing, which lets it convert to the plain function pointer in StatusValue.
#define NBF_STATUS_VALUE(field, gen2, temperature) \
    StatusValue { #field, gen2, temperature, [](const NBFocuserStatus& s) -> std::int64_t { return s.field; } }

// Indexed by StatusRole's value, as fields_ is, so the order here must stay that of the enum.
const char* const kRoleNames[] = {"position", "moving", "stalled"};

}  // namespace

const std::vector<StatusValue>& statusValues() {
    // Built on the first call and never changed, so pointers from findStatusValue stay valid while
    // the program runs.
    static const std::vector<StatusValue> values = {
        NBF_STATUS_VALUE(thermistorTemperature, false, true),
        NBF_STATUS_VALUE(sensorTemperature, false, true),
        NBF_STATUS_VALUE(statusByte8, false, false),
        NBF_STATUS_VALUE(statusInt10, false, false),
        NBF_STATUS_VALUE(statusByte9, false, false),
        NBF_STATUS_VALUE(statusByte14, true, false),
        NBF_STATUS_VALUE(statusByte15, true, false),
        NBF_STATUS_VALUE(statusShort16, true, false),
        NBF_STATUS_VALUE(statusShort18, true, false),
        NBF_STATUS_VALUE(secondThermistorTemperature, true, true),
        NBF_STATUS_VALUE(statusByte39, true, false),
    };
    return values;
}

#undef NBF_STATUS_VALUE

const StatusValue* findStatusValue(std::string_view name) {
    for (const StatusValue& value : statusValues())
        if (name == value.name) return &value;
    return nullptr;
}

const char* roleName(StatusRole role) { return kRoleNames[static_cast<int>(role)]; }

std::optional<StatusRole> roleOf(std::string_view name) {
    for (StatusRole role : kStatusRoles)
        if (name == roleName(role)) return role;
    return std::nullopt;
}

StatusFieldMap::StatusFieldMap()
    : fields_{NBFOCUSER_STATUS_POSITION_FIELD, NBFOCUSER_STATUS_MOVING_FIELD, NBFOCUSER_STATUS_STALLED_FIELD} {}

std::vector<std::string> StatusFieldMap::allowedFields() {
    std::vector<std::string> names;
    // generationTwoOnly plays no part here: statusByte14 may carry a role whichever focuser is
    // attached.
    for (const StatusValue& value : statusValues())
        if (!value.temperature) names.emplace_back(value.name);
    return names;
}

bool StatusFieldMap::setField(StatusRole role, const std::string& name, std::string& error) {
    const StatusValue* value = findStatusValue(name);
    // A refused name leaves the map as it was; error is written only on this path.
    if (!value || value->temperature) {
        std::string allowed;
        for (const std::string& field : allowedFields()) allowed += (allowed.empty() ? "" : ", ") + field;
        error = "the " + std::string(roleName(role)) + " cannot be read from '" + name + "' (one of " + allowed + ")";
        return false;
    }
    fields_[static_cast<int>(role)] = name;
    return true;
}

std::optional<double> degreesCelsius(std::int32_t hundredths) {
    // Must come before the division, or the marker would show as -21474836.48 degrees.
    if (hundredths == kNoReading) return std::nullopt;
    return hundredths / 100.0;
}

Reading interpret(const NBFocuserStatus& status, const StatusFieldMap& map, int generation) {
    // A map holds only names setField accepted, or the build-time ones a
    // test pins; an unknown one reads as 0 rather than failing.
    const auto value = [&](StatusRole role) -> std::int64_t {
        const StatusValue* v = findStatusValue(map.field(role));
        return v ? v->get(status) : 0;
    };
    Reading reading;
    reading.raw = status;
    // Keeps the low 32 bits and reads them as signed: 4294967295 becomes -1.
    reading.position = static_cast<std::int32_t>(static_cast<std::uint32_t>(value(StatusRole::Position)));
    reading.moving = value(StatusRole::Moving) != 0;
    reading.stalled = value(StatusRole::Stalled) != 0;
    reading.thermistor = degreesCelsius(status.thermistorTemperature);
    reading.sensor = degreesCelsius(status.sensorTemperature);
    if (generation >= 2) reading.secondThermistor = degreesCelsius(status.secondThermistorTemperature);
    // An optional tests true when it holds a value, so a sensor reading of 0.0 degrees still wins
    // over the thermistor.
    reading.temperature = reading.sensor ? reading.sensor : reading.thermistor;
    return reading;
}

}  // namespace nbclient
