// A small JSON document builder for the tool's --json output. Strings are
// written as given (escaping only what JSON requires), so text from a focuser
// or a user goes through escapeText first.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cli::json {

class Value {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    Value() = default;  // null
    Value(bool b) : kind_(Kind::Bool), number_(b) {}
    Value(int n) : kind_(Kind::Number), number_(n) {}
    Value(unsigned n) : kind_(Kind::Number), number_(n) {}
    Value(std::int64_t n) : kind_(Kind::Number), number_(n) {}
    Value(const char* s) : kind_(Kind::String), text_(s) {}
    Value(std::string s) : kind_(Kind::String), text_(std::move(s)) {}

    static Value object() { return Value(Kind::Object); }
    static Value array() { return Value(Kind::Array); }

    Kind kind() const { return kind_; }
    // Appends a member to an object (keys are the tool's own, kept in order).
    Value& set(std::string key, Value value);
    // Appends an element to an array.
    Value& push(Value value);

    // Compact, one line.
    std::string dump() const;

private:
    explicit Value(Kind kind) : kind_(kind) {}
    void write(std::string& out) const;

    Kind kind_ = Kind::Null;
    std::int64_t number_ = 0;
    std::string text_;
    std::vector<std::pair<std::string, Value>> members_;  // object members or array elements (empty keys)
};

// A JSON string literal, quotes included.
std::string quote(const std::string& text);

}  // namespace cli::json
