/*
 * Presents one status reading either as aligned plain text or as a JSON object. The plain form
 * formats the record's integer hundredths through degrees, while the JSON form takes the reading's
 * optional temperatures and writes null for an absent one. Both add the second thermistor from
 * generation 2 on and pass the raw values through shown, so they agree on what a generation has.
 */
#include "status_view.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "output.h"

namespace cli {
namespace {

// Tested before any arithmetic; formatted as a number it would appear as -21474836.48 degrees.
constexpr std::int32_t kNoReading = std::numeric_limits<std::int32_t>::min();

const char* yesNo(bool value) { return value ? "yes" : "no"; }

Json celsius(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

bool shown(const nbclient::StatusValue& value, int generation) { return generation >= 2 || !value.generationTwoOnly; }

}  // namespace

std::string degrees(std::int32_t hundredths) {
    if (hundredths == kNoReading) return "no reading";
    // Widened so that negating the value cannot overflow 32 bits.
    const std::int64_t value = hundredths;
    const std::int64_t magnitude = value < 0 ? -value : value;
    char text[32];
    // The sign is written apart from the digits because -5 splits into 0 and 05, and the whole
    // part alone would lose it; the result is "-0.05". The literal is broken before "C", which
    // would otherwise be read as another digit of the hex escape.
    std::snprintf(text, sizeof text, "%s%lld.%02lld \xC2\xB0" "C", value < 0 ? "-" : "",
                  static_cast<long long>(magnitude / 100), static_cast<long long>(magnitude % 100));
    return text;
}

std::string statusText(const nbclient::Reading& reading, int generation, bool raw) {
    std::vector<std::pair<std::string, std::string>> lines = {
        {"position", std::to_string(reading.position)},
        {"moving", yesNo(reading.moving)},
        {"stalled", yesNo(reading.stalled)},
        {"thermistor temperature", degrees(reading.raw.thermistorTemperature)},
        {"sensor temperature", degrees(reading.raw.sensorTemperature)},
    };
    if (generation >= 2) lines.emplace_back("second thermistor temperature", degrees(reading.raw.secondThermistorTemperature));
    std::string text = fieldLines(lines);
    if (!raw) return text;
    std::vector<std::pair<std::string, std::string>> values;
    for (const nbclient::StatusValue& value : nbclient::statusValues())
        if (shown(value, generation)) values.emplace_back(value.name, std::to_string(value.get(reading.raw)));
    // The raw values go through their own fieldLines call, so their longest name does not shift
    // the column of the lines above.
    return text + "\nraw record (temperatures in hundredths of a degree Celsius):\n" + fieldLines(values);
}

Json statusJson(const nbclient::Reading& reading, const nbclient::StatusFieldMap& map, int generation) {
    Json doc = {{"positionSteps", reading.position},
                {"moving", reading.moving},
                {"stalled", reading.stalled},
                {"temperatureCelsius", celsius(reading.temperature)},
                {"thermistorCelsius", celsius(reading.thermistor)},
                {"sensorCelsius", celsius(reading.sensor)}};
    if (generation >= 2) doc["secondThermistorCelsius"] = celsius(reading.secondThermistor);
    // Records which field each role was mapped to, so a reader of the document can relate the
    // interpreted values to the raw ones.
    Json roles = Json::object();
    for (nbclient::StatusRole role : nbclient::kStatusRoles) roles[nbclient::roleName(role)] = map.field(role);
    doc["statusMap"] = std::move(roles);
    Json raw = Json::object();
    for (const nbclient::StatusValue& value : nbclient::statusValues())
        if (shown(value, generation)) raw[value.name] = value.get(reading.raw);
    doc["raw"] = std::move(raw);
    return doc;
}

}  // namespace cli
