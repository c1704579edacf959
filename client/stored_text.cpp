/*
 * Checks, escapes and cuts text by walking it one UTF-8 sequence at a time. The three public
 * functions share one decoder, which returns 0 for a broken sequence, and each moves on by the
 * length it reports. Escaping comes before cutting: cutText knows the escapes that storableText
 * writes and keeps them whole.
 */
#include "stored_text.h"

namespace nbclient {
namespace {

// The length of the valid UTF-8 sequence at text[i] (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0.
std::size_t sequenceAt(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length;
    // Narrowing the second byte's range rules out bad code points without decoding them: E0 80 80
    // is overlong and fails the A0 minimum, while ED A0 80 would be the surrogate U+D800 and fails
    // the 9F maximum.
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must precede the reads below, which would otherwise run past the end of a sequence cut
    // short.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

bool isControl(const std::string& text, std::size_t i, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (length == 1) return lead < 0x20 || lead == 0x7F;
    return length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;  // U+0080 to U+009F
}

void escapeByte(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

}  // namespace

bool isPlainText(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequenceAt(text, i);
        if (length == 0 || isControl(text, i, length)) return false;
        i += length;
    }
    return true;
}

std::string storableText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequenceAt(text, i);
        if (length == 0) {
            escapeByte(out, static_cast<unsigned char>(text[i]));
            // Only one byte is passed over, so a valid character right after a broken one
            // survives: FF 41 becomes "\xffA".
            ++i;
            continue;
        }
        if (isControl(text, i, length)) {
            for (std::size_t k = 0; k < length; ++k) escapeByte(out, static_cast<unsigned char>(text[i + k]));
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

std::string cutText(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = sequenceAt(text, i);
        if (length == 0) length = 1;
        // An escape counts as one unit of four bytes. Cutting "abc\xff", seven bytes, to 5
        // therefore gives "abc" and not "abc\x".
        if (text.compare(i, 2, "\\x") == 0 && i + 4 <= text.size()) length = 4;
        if (i + length > limit) break;
        i += length;
        end = i;
    }
    return text.substr(0, end);
}

}  // namespace nbclient
