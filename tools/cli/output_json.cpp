/*
 * Holds JSON values as a tree and writes it out as compact text without line breaks. Objects and
 * arrays share one member list, filled by set and push, where a pushed element has an empty key.
 * dump hands an empty string to write, which appends to it and recurses into the members, sending
 * keys and strings through quote.
 */
#include <cstdio>

#include "json.h"

namespace cli::json {

// Appends without looking for the key, so setting the same key twice writes it twice.
Value& Value::set(std::string key, Value value) {
    members_.emplace_back(std::move(key), std::move(value));
    return *this;
}

Value& Value::push(Value value) {
    members_.emplace_back(std::string(), std::move(value));
    return *this;
}

std::string Value::dump() const {
    std::string out;
    write(out);
    return out;
}

std::string quote(const std::string& text) {
    std::string out = "\"";
    // Read as unsigned so that bytes from 0x80 up, as in UTF-8 text, are not taken for negative
    // values below 0x20; they pass through unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04X", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

void Value::write(std::string& out) const {
    switch (kind_) {
        case Kind::Null: out += "null"; break;
        // A Bool keeps its truth in number_, zero meaning false.
        case Kind::Bool: out += number_ ? "true" : "false"; break;
        case Kind::Number: out += std::to_string(number_); break;
        case Kind::String: out += quote(text_); break;
        case Kind::Array:
        case Kind::Object: {
            const bool isObject = kind_ == Kind::Object;
            out += isObject ? '{' : '[';
            bool first = true;
            for (const auto& [key, value] : members_) {
                if (!first) out += ',';
                first = false;
                if (isObject) out += quote(key) + ':';
                value.write(out);
            }
            out += isObject ? '}' : ']';
            break;
        }
    }
}

}  // namespace cli::json
