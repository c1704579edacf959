// One line of standard input at a time, for shell and the confirmation
// questions, with a bound on its length. A read error is told apart from
// the end of the input, so that a failure never passes for "no more".
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace cli {

enum class LineStatus {
    Line,     // line holds it, without its line break
    End,      // no more input
    TooLong,  // longer than the limit: read to its end and dropped
    Error,    // a read error; errno says which
};

LineStatus readLine(std::FILE* in, std::string& line, std::size_t limit);

}  // namespace cli
