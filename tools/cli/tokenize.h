// Splits a shell line into words: blanks separate words, '...' keeps its
// text as it is, "..." keeps it but for \" and \\, a backslash outside
// quotes takes the next character as it is, and # at the start of a word
// begins a comment.
#pragma once

#include <string>
#include <vector>

namespace cli {

bool splitLine(const std::string& line, std::vector<std::string>& words, std::string& error);

}  // namespace cli
