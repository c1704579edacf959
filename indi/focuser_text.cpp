/*
 * Turns raw bytes into displayable text: printable ASCII and well-formed UTF-8 sequences pass
 * unchanged, a backslash is doubled, and each remaining byte becomes \xNN.
 */
#include "focuser_text.h"

#include <cstdio>

namespace nbindi {
namespace {

// Length of the well-formed UTF-8 sequence at text[i] (no overlong forms,
// no surrogates), or 0.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    std::size_t length;
    // Only the second byte's range depends on the first: E0 80 is overlong, ED A0 begins a
    // surrogate and F4 90 lies above U+10FFFF, so each is refused.
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

}  // namespace

std::string shownText(const std::string& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size();) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += raw[i++];
            continue;
        }
        if (c >= 0x80) {
            if (const std::size_t n = utf8Length(raw, i)) {
                out.append(raw, i, n);
                i += n;
                continue;
            }
        }
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += c == '\\' ? std::string("\\\\") : std::string(hex);
        // Only one byte is skipped after a malformed start, so C3 41 gives \xC3 and then a plain
        // A.
        ++i;
    }
    return out;
}

}  // namespace nbindi
