/*
 * Converts between a packed version word and its dotted text, one byte for each of three parts
 * from the top byte down.
 */
#include "versions.h"

#include <cctype>

namespace cli {

std::string dottedVersion(std::uint32_t version) {
    return std::to_string((version >> 24) & 0xFF) + "." + std::to_string((version >> 16) & 0xFF) + "." +
           std::to_string((version >> 8) & 0xFF);
}

// "16.1.0" gives 0x10010000. out is written only on success, so a caller's default survives a
// malformed text.
bool parseDottedVersion(const std::string& text, std::uint32_t& out) {
    std::uint32_t parts[3];
    std::size_t i = 0;
    for (int p = 0; p < 3; ++p) {
        if (p > 0) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
        const std::size_t start = i;
        std::uint32_t value = 0;
        // Stopping at three digits rules out overflow; a fourth digit then fails the check for the
        // dot or the end.
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - start < 3)
            value = value * 10 + static_cast<std::uint32_t>(text[i++] - '0');
        if (i == start || value > 255) return false;
        parts[p] = value;
    }
    if (i != text.size()) return false;
    out = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8);
    return true;
}

}  // namespace cli
