/*
 * Makes text of unknown content printable in one pass: each step takes either a single byte or a
 * whole valid UTF-8 sequence and appends it as it is or escaped. Since a backslash is itself
 * doubled, an escape in the output cannot be mistaken for original text.
 */
#include "escape.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace cli {
namespace {

// Length of the valid UTF-8 sequence starting at s (at most n bytes), or 0.
// Overlong forms, surrogates and code points above U+10FFFF are invalid.
std::size_t utf8Length(const unsigned char* s, std::size_t n) {
    const unsigned char c = s[0];
    std::size_t length;
    std::uint32_t cp;
    // C0 and C1 could only start overlong forms and 80 to BF are continuation bytes, so none of
    // them may lead.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (n < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return length;
}

void appendHex(std::string& out, unsigned char c) {
    // Room for the backslash, the x, two hex digits and the closing zero.
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02X", c);
    out += buf;
}

}  // namespace

std::string escapeText(const char* bytes, std::size_t length) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    std::string out;
    for (std::size_t i = 0; i < length;) {
        const unsigned char c = s[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (const std::size_t n = utf8Length(s + i, length - i); n > 0) {
            // U+0080 to U+009F are encoded as C2 80 to C2 9F: valid UTF-8, yet control characters.
            // C2 9B thus comes out as \xC2\x9B.
            const bool c1Control = n == 2 && c == 0xC2 && s[i + 1] < 0xA0;
            for (std::size_t k = 0; k < n; ++k) {
                if (c1Control)
                    appendHex(out, s[i + k]);
                else
                    out += static_cast<char>(s[i + k]);
            }
            // The whole sequence is consumed here, so the single-byte step below must be skipped.
            i += n;
            continue;
        } else {
            appendHex(out, c);
        }
        ++i;
    }
    return out;
}

std::string escapeField(const char* field, std::size_t size) {
    const void* zero = std::memchr(field, '\0', size);
    const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : size;
    return escapeText(field, length);
}

}  // namespace cli
