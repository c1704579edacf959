#include "alpaca_params.h"


namespace nbalpaca {
namespace {

// ASCII only, whatever the locale: names on the wire are ASCII.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

std::optional<std::uint64_t> digits(std::string_view text) {
    // Ten digits are enough for 4294967295, and even 9999999999 cannot overflow the 64-bit value.
    // Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

}  // namespace

// The Device API document says parameter names are not case sensitive;
// ASCOM's later reading, which ConformU's protocol checks hold servers to,
// makes that true of GET query names only: the form names of a PUT must
// match exactly, and a wrongly cased one is a missing parameter (400).
const std::string* findParam(const Request& request, std::string_view name) {
    if (request.method == "PUT") {
        const auto it = request.form.find(std::string(name));
        return it == request.form.end() ? nullptr : &it->second;
    }
    for (const auto& [key, value] : request.query)
        if (equalsIgnoringCase(key, name)) return &value;
    return nullptr;
}

std::optional<std::uint32_t> parseUint32(std::string_view text) {
    const auto value = digits(text);
    if (!value || *value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::int32_t> parseInt32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const auto value = digits(text);
    if (!value) return std::nullopt;
    // Negated in 64 bits, so -2147483648 is accepted while 2147483648 fails the range check.
    const std::int64_t signedValue = negative ? -static_cast<std::int64_t>(*value) : static_cast<std::int64_t>(*value);
    if (signedValue < INT32_MIN || signedValue > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(signedValue);
}

std::optional<bool> parseBool(std::string_view text) {
    if (equalsIgnoringCase(text, "true")) return true;
    if (equalsIgnoringCase(text, "false")) return false;
    return std::nullopt;
}

std::uint32_t clientTransactionId(const Request& request) {
    const std::string* text = findParam(request, "ClientTransactionID");
    if (!text) return 0;
    return parseUint32(*text).value_or(0);
}

}  // namespace nbalpaca
