#include "status_view.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "output.h"

namespace cli {
namespace {

constexpr std::int32_t kNoReading = std::numeric_limits<std::int32_t>::min();

enum class Shown { Temperature, Number };

struct StatusField {
    const char* name;
    bool generationTwoOnly;
    Shown shown;
    std::int64_t (*get)(const NBFocuserStatus&);
};

// In the record's order; the reserved words are not shown.
const std::vector<StatusField>& statusFields() {
    static const std::vector<StatusField> fields = {
        {"thermistorTemperature", false, Shown::Temperature, [](const NBFocuserStatus& s) -> std::int64_t { return s.thermistorTemperature; }},
        {"sensorTemperature", false, Shown::Temperature, [](const NBFocuserStatus& s) -> std::int64_t { return s.sensorTemperature; }},
        {"statusByte8", false, Shown::Number, [](const NBFocuserStatus& s) -> std::int64_t { return s.statusByte8; }},
        {"statusInt10", false, Shown::Number, [](const NBFocuserStatus& s) -> std::int64_t { return s.statusInt10; }},
        {"statusByte9", false, Shown::Number, [](const NBFocuserStatus& s) -> std::int64_t { return s.statusByte9; }},
        {"statusByte14", true, Shown::Number, [](const NBFocuserStatus& s) -> std::int64_t { return s.statusByte14; }},
        {"statusByte15", true, Shown::Number, [](const NBFocuserStatus& s) -> std::int64_t { return s.statusByte15; }},
        {"statusShort16", true, Shown::Number, [](const NBFocuserStatus& s) -> std::int64_t { return s.statusShort16; }},
        {"statusShort18", true, Shown::Number, [](const NBFocuserStatus& s) -> std::int64_t { return s.statusShort18; }},
        {"secondThermistorTemperature", true, Shown::Temperature,
         [](const NBFocuserStatus& s) -> std::int64_t { return s.secondThermistorTemperature; }},
        {"statusByte39", true, Shown::Number, [](const NBFocuserStatus& s) -> std::int64_t { return s.statusByte39; }},
    };
    return fields;
}

}  // namespace

std::string degrees(std::int32_t hundredths) {
    if (hundredths == kNoReading) return "no reading";
    const std::int64_t value = hundredths;
    const std::int64_t magnitude = value < 0 ? -value : value;
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%02lld \xC2\xB0" "C", value < 0 ? "-" : "",
                  static_cast<long long>(magnitude / 100), static_cast<long long>(magnitude % 100));
    return text;
}

std::string statusText(const NBFocuserStatus& status, bool generationTwo) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const StatusField& field : statusFields()) {
        if (field.generationTwoOnly && !generationTwo) continue;
        const std::int64_t value = field.get(status);
        lines.emplace_back(field.name, field.shown == Shown::Temperature ? degrees(static_cast<std::int32_t>(value))
                                                                          : std::to_string(value));
    }
    return fieldLines(lines);
}

json::Value statusJson(const NBFocuserStatus& status, bool generationTwo) {
    json::Value doc = json::Value::object();
    for (const StatusField& field : statusFields()) {
        if (field.generationTwoOnly && !generationTwo) continue;
        const std::int64_t value = field.get(status);
        if (field.shown == Shown::Temperature && value == kNoReading)
            doc.set(field.name, json::Value());
        else
            doc.set(field.name, value);
    }
    return doc;
}

}  // namespace cli
