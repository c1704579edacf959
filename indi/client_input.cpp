#include "client_input.h"

#include <cmath>
#include <cstring>

#include "text_rule.h"

namespace nbindi {
namespace {

struct Limit {
    const char* property;
    std::size_t bytes;
};

// Serial numbers and names are 32-byte fields in the focuser; a status field
// is one of a few short names; the firmware text is the base64 of the
// largest package the driver takes (1 MiB, driver_firmware.cpp), with room
// for line breaks; a package's path has its own check, in words about paths
// (driver_firmware.cpp), so here only a bound far below the crash.
constexpr Limit kLimits[] = {
    {"NBF_FOCUSER", 32},
    {"NBF_NAMES", 32},
    {"NBF_STATUS_FIELDS", 32},
    {"NBF_FIRMWARE_TEXT", 2u << 20},
    {"NBF_FIRMWARE_PATH", 16u << 10},
};

// Anything else (INDI's own properties, a file path): a path's length.
constexpr std::size_t kOtherLimit = 4096;

std::string elementName(char* names[], int i) { return names && names[i] ? names[i] : "?"; }

}  // namespace

std::size_t textLimit(const char* property) {
    for (const Limit& limit : kLimits)
        if (property && std::strcmp(property, limit.property) == 0) return limit.bytes;
    return kOtherLimit;
}

std::string textProblem(const char* property, char* texts[], char* names[], int n) {
    const std::size_t limit = textLimit(property);
    // Base64 comes in lines; names have their own rule where they are written.
    const bool anyBytes = property && (std::strcmp(property, "NBF_FIRMWARE_TEXT") == 0 ||
                                       std::strcmp(property, "NBF_NAMES") == 0);
    for (int i = 0; i < n; ++i) {
        const std::size_t length = texts && texts[i] ? std::strlen(texts[i]) : 0;
        if (length > limit)
            return "Refused: " + elementName(names, i) + " holds at most " + std::to_string(limit) + " bytes, not " +
                   std::to_string(length) + ".";
        // Published back to every client, and kept in the configuration file.
        if (!anyBytes && length > 0 && !nbclient::isPlainText(texts[i]))
            return "Refused: " + elementName(names, i) + " is not UTF-8 text without control characters.";
    }
    return {};
}

std::string numberProblem(const char*, const double values[], char* names[], int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(values[i]))
            return "Refused: " + elementName(names, i) + " must be a finite number, not " +
                   (std::isnan(values[i]) ? "NaN" : "an infinity") + ".";
    return {};
}

}  // namespace nbindi
