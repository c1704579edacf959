/*
 * Splits request targets and form text into decoded pieces. Separators are looked for in the raw
 * text and the pieces decoded afterwards, so an escaped '?', '&' or '=' stays data: "a=1%262"
 * gives a the value "1&2".
 */
#include "url_decoding.h"

namespace nbalpaca {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text; a "%4" at the end is copied as written.
        if (c == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                // Steps past both digits, so the result is not decoded again: "%2541" becomes
                // "%41", not "A".
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

void parseFormText(std::string_view text, Params& params) {
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty()) continue;
        // The first '=' separates: "a=b=c" gives a the value "b=c", and a bare "a" gets an empty
        // one.
        const std::size_t eq = pair.find('=');
        const std::string_view key = pair.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        params.emplace(percentDecode(key, true), percentDecode(value, true));
    }
}

void splitTarget(std::string_view target, std::string& path, Params& query) {
    const std::size_t question = target.find('?');
    // Without a '?', the whole target is the path and query is left untouched.
    path = percentDecode(target.substr(0, question), false);
    if (question != std::string_view::npos) parseFormText(target.substr(question + 1), query);
}

}  // namespace nbalpaca
