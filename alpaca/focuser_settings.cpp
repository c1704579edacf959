/*
 * Checks the settings a user may change, returning the first problem as text, and makes random
 * identifiers for focusers.
 */
#include "focuser_settings.h"

#include <cmath>
#include <cstdio>
#include <random>

#include "text_rule.h"

namespace nbalpaca {

std::string checkSettings(const FocuserSettings& s) {
    // Checked first, because maxIncrement is measured against it next.
    if (!nbclient::validMaxPosition(s.maxStep)) return "MaxStep must be from 1 to 2147483647";
    if (s.maxIncrement < 1 || s.maxIncrement > s.maxStep) return "MaxIncrement must be from 1 to MaxStep";
    // NaN compares false with everything and would pass both range tests, hence isfinite().
    if (!std::isfinite(s.stepSize) || s.stepSize < 0 || s.stepSize > 1e6)
        return "StepSize must be from 0 (unknown) to 1000000 micrometres";
    if (s.name.empty()) return "the name is empty";
    return nbclient::textProblem(s.name, kMaxNameBytes, "the name");
}

std::string newUniqueId() {
    std::random_device device;  // the kernel's random source
    unsigned char bytes[16];
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
    // Sets the version and variant bits and keeps the rest random: 0xA7 becomes 0x47 here, and
    // 0xFF becomes 0xBF in byte 8.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    // 32 hex digits, 4 hyphens and the final NUL.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

}  // namespace nbalpaca
