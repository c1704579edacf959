/*
 * Holds the text rule and the name writes that depend on it. One UTF-8 decoder serves the fault
 * check, the escaping and the cutting, so they agree on what is valid. A name write runs from
 * writeName through nameProblem and textProblem to firstFault, and reaches the library's setter
 * only when no problem comes back. Refusals quote the text in escaped form, so the message itself
 * keeps to printable characters.
 */
#include "text_rule.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "NBFocuser.h"

namespace nbclient {
namespace {

// Length of the valid UTF-8 sequence starting at s (at most n bytes), or 0.
// Overlong forms, surrogates and code points above U+10FFFF are invalid.
std::size_t utf8Length(const unsigned char* s, std::size_t n) {
    // Needs n of at least 1. An ASCII byte also gives 0 here, so callers deal with ASCII
    // themselves.
    const unsigned char c = s[0];
    std::size_t length;
    std::uint32_t cp;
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
        // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as
        // 0x20AC.
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, which is overlong. Two-byte
    // forms need no such test, since a lead of C2 or more already means at least 0x80.
    if (length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return length;
}

bool isC1(const unsigned char* s, std::size_t n) { return n == 2 && s[0] == 0xC2 && s[1] < 0xA0; }

void appendHex(std::string& out, unsigned char c) {
    // Room for the four characters of "\xNN" and the closing zero.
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
        // Doubling the backslash keeps a literal "\n" typed as two characters distinct from an
        // escaped line feed.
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
            // A C1 control is valid UTF-8, so it would pass through unchanged without this test;
            // U+0085 comes out as "\xC2\x85".
            const bool c1Control = isC1(s + i, n);
            for (std::size_t k = 0; k < n; ++k) {
                if (c1Control)
                    appendHex(out, s[i + k]);
                else
                    out += static_cast<char>(s[i + k]);
            }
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
    // A field filled to its last byte has no zero, so the search is bounded by size and the whole
    // field is then taken.
    const void* zero = std::memchr(field, '\0', size);
    const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : size;
    return escapeText(field, length);
}

namespace {

enum class Fault { None, Control, NotUtf8 };

// The first way in which text breaks the rule, length aside.
Fault firstFault(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = s[i];
        // Control bytes are tested ahead of the decoder, which would report them as broken UTF-8.
        if (c < 0x20 || c == 0x7F) return Fault::Control;
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = utf8Length(s + i, text.size() - i);
        if (n == 0) return Fault::NotUtf8;
        if (isC1(s + i, n)) return Fault::Control;
        i += n;
    }
    return Fault::None;
}

// The length of the escape or UTF-8 sequence at text[i]: a cut never
// splits one.
std::size_t unitAt(const std::string& text, std::size_t i) {
    // Follows the forms escapeText writes: four bytes for "\x0A", two for "\n" or a doubled
    // backslash. A lone backslash at the end falls through and counts as one byte.
    if (text[i] == '\\' && i + 1 < text.size()) return text[i + 1] == 'x' && i + 4 <= text.size() ? 4 : 2;
    const std::size_t n = utf8Length(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i);
    return n == 0 ? 1 : n;
}

}  // namespace

std::string textProblem(const std::string& text, std::size_t limit, const std::string& what) {
    // Length is judged first, in bytes and not characters, so a text that is too long gets this
    // reason even if it also holds a control character.
    if (text.size() > limit)
        return what + " holds at most " + std::to_string(limit) + " bytes; '" + escapeText(text) + "' has " +
               std::to_string(text.size());
    switch (firstFault(text)) {
        case Fault::Control:
            return what + " may not hold a control character; '" + escapeText(text) + "' does";
        case Fault::NotUtf8:
            return what + " must be UTF-8; '" + escapeText(text) + "' is not";
        case Fault::None:
            break;
    }
    return {};
}

bool isPlainText(const std::string& text) { return firstFault(text) == Fault::None; }

// Escaping only text that breaks the rule makes a second pass harmless: the escaped form is plain,
// so its backslashes are not doubled again.
std::string storableText(const std::string& text) { return isPlainText(text) ? text : escapeText(text); }

std::string cutText(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = unitAt(text, i);
        // A unit that ends exactly at the limit is kept. With limit 5, "ab\x0A" is cut to "ab",
        // because the escape would end at 6.
        if (i + length > limit) break;
        i += length;
        end = i;
    }
    return text.substr(0, end);
}

namespace {

#ifndef NBFOCUSER_SERIAL_WRITE_PREFIX
#error "NBFOCUSER_SERIAL_WRITE_PREFIX is the library's serial-write key"
#endif
const std::string kSerialWriteKey = NBFOCUSER_SERIAL_WRITE_PREFIX;

}  // namespace

bool beginsWithSerialWriteKey(const std::string& text) {
    // With an empty key every text would match, hence the first test. A text shorter than the key
    // does not match.
    return !kSerialWriteKey.empty() && text.compare(0, kSerialWriteKey.size(), kSerialWriteKey) == 0;
}

std::string nameProblem(NameField field, const std::string& text) {
    switch (field) {
        case NameField::SerialNumber:
            // The key takes up part of the same 32 bytes; a key of 4 bytes, for example, would
            // leave 28 for the number.
            return textProblem(text, kDeviceTextBytes - kSerialWriteKey.size(), "a serial number");
        case NameField::BluetoothName:
            return textProblem(text, kDeviceTextBytes, "a Bluetooth name");
        case NameField::FriendlyName:
            break;
    }
    if (std::string problem = textProblem(text, kDeviceTextBytes, "a friendly name"); !problem.empty())
        return problem;
    // Both writes go through the friendly-name setter, and only the key at the front marks a
    // serial number.
    if (beginsWithSerialWriteKey(text))
        return "a friendly name that begins with the serial-number write key would write the serial number";
    return {};
}

int writeName(int id, NameField field, const std::string& text, std::string& refusal) {
    refusal = nameProblem(field, text);
    // This return also guards the copy below: the limits in nameProblem keep key and text together
    // within kDeviceTextBytes.
    if (!refusal.empty()) return NB_ERROR_INVALID_PARAMETER;
    // The library sends the first 32 bytes of the buffer as they are: a
    // shorter text goes out zero-padded.
    char buffer[kDeviceTextBytes + 1] = {};
    // The key is added only after the check, so callers pass the bare serial number.
    const std::string sent = field == NameField::SerialNumber ? kSerialWriteKey + text : text;
    std::memcpy(buffer, sent.data(), sent.size());
    return field == NameField::BluetoothName ? NBFocuserSetBluetoothName(id, buffer)
                                             : NBFocuserSetFriendlyName(id, buffer);
}

}  // namespace nbclient
