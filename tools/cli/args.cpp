/*
 * Turns typed text into checked numbers and zero-filled text buffers. A number passes through
 * parseWhole, which judges its syntax, then parseRange, which applies the limits; parseInt32 and
 * parseByte narrow the value only after that check. Error sentences quote the input in escaped
 * form. A refused call leaves its out argument as it was.
 */
#include "args.h"

#include <cctype>
#include <cstring>
#include <limits>

#include "escape.h"

namespace cli {
namespace {

// Digits only, so "12abc", " 5", "+" and "" are refused; the value is
// accumulated with a bound so that no length of digits can overflow.
bool parseWhole(const std::string& text, std::int64_t& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int base = 10;
    // More than two characters must remain, so a bare "0x" is read as decimal and refused at the
    // x, while "-0x10" gives -16.
    if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size()) return false;
    constexpr std::int64_t kBound = std::int64_t{1} << 40;  // far beyond any 32-bit value
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        // The character tests are defined only for unsigned char values and EOF, so a negative
        // char must be converted first.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int digit;
        if (std::isdigit(c))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(c))
            digit = std::tolower(c) - 'a' + 10;
        else
            return false;
        value = value * base + digit;
        // Clamping after each digit keeps the next step well within 64 bits, at most 2^40 * 16 +
        // 15. A clamped value still fails a 32-bit range check.
        if (value > kBound) value = kBound;
    }
    out = negative ? -value : value;
    return true;
}

std::string shown(const std::string& text) { return "'" + escapeText(text) + "'"; }

}  // namespace

bool parseRange(const std::string& text, const char* what, std::int64_t low, std::int64_t high, std::int64_t& out,
                std::string& error) {
    std::int64_t value;
    if (!parseWhole(text, value)) {
        error = std::string(what) + " must be a whole number, not " + shown(text);
        return false;
    }
    if (value < low || value > high) {
        error = std::string(what) + " must be from " + std::to_string(low) + " to " + std::to_string(high) + ", not " +
                shown(text);
        return false;
    }
    out = value;
    return true;
}

bool parseInt32(const std::string& text, const char* what, std::int32_t& out, std::string& error) {
    std::int64_t value;
    if (!parseRange(text, what, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                    value, error))
        return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

bool parseByte(const std::string& text, const char* what, std::int32_t& out, std::string& error) {
    std::int64_t value;
    if (!parseRange(text, what, 0, 255, value, error)) return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

bool textBuffer(const std::string& text, const char* what, std::size_t limit, TextBuffer& out, std::string& error) {
    if (text.size() > limit) {
        error = std::string(what) + " holds at most " + std::to_string(limit) + " bytes; " + shown(text) + " has " +
                std::to_string(text.size());
        return false;
    }
    // A zero byte inside the text would end the field early for a reader that stops at the
    // terminator.
    if (std::memchr(text.data(), '\0', text.size())) {
        error = std::string(what) + " cannot hold a zero byte";
        return false;
    }
    // Clearing the whole buffer first leaves zeros behind a short text. The copy relies on limit
    // being at most kTextField, which keeps the last byte zero.
    out.fill('\0');
    std::memcpy(out.data(), text.data(), text.size());
    return true;
}

}  // namespace cli
