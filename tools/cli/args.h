// Checks of the values a user types. Each returns false and fills error
// with a sentence naming what was wrong; nothing is cut or wrapped silently.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace cli {

// A signed 32-bit integer: decimal with an optional sign, or 0x hexadecimal.
bool parseInt32(const std::string& text, const char* what, std::int32_t& out, std::string& error);
// A whole number from low to high (decimal).
bool parseRange(const std::string& text, const char* what, std::int64_t low, std::int64_t high, std::int64_t& out,
                std::string& error);
bool parseByte(const std::string& text, const char* what, std::int32_t& out, std::string& error);

// Text for a 32-byte device field: at most 32 bytes (no terminator needed),
// handed to the library zero-filled. One byte more keeps it terminated here.
constexpr std::size_t kTextField = 32;
using TextBuffer = std::array<char, kTextField + 1>;
bool textBuffer(const std::string& text, const char* what, std::size_t limit, TextBuffer& out, std::string& error);

}  // namespace cli
