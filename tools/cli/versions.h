// A version word as the library's own log shows it: bits 31-24, 23-16 and
// 15-8 joined by dots (bits 7-0 are not shown).
#pragma once

#include <cstdint>
#include <string>

namespace cli {

std::string dottedVersion(std::uint32_t version);
// "a.b.c" back to a version word (bits 7-0 zero); false when malformed.
bool parseDottedVersion(const std::string& text, std::uint32_t& out);

}  // namespace cli
