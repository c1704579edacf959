// Text that comes from a focuser (or from a user, when it is echoed back) is
// shown with control and invalid bytes escaped, so it can neither steer the
// terminal nor break JSON output. The same escaped form serves plain and
// JSON output: printable ASCII and valid UTF-8 stay as they are; a backslash
// becomes "\\"; tab, line feed and carriage return become "\t", "\n", "\r";
// every other control byte, each byte of a C1 control character and every
// byte that is not part of valid UTF-8 becomes "\xNN".
#pragma once

#include <cstddef>
#include <string>

namespace cli {

std::string escapeText(const char* bytes, std::size_t length);
inline std::string escapeText(const std::string& text) { return escapeText(text.data(), text.size()); }

// A device text field: the text up to its first zero byte, at most size bytes.
std::string escapeField(const char* field, std::size_t size);

}  // namespace cli
