// What one command runs with: its options and where its output goes.
#pragma once

#include <cstdio>
#include <string>

#include "options.h"

namespace cli {

struct Session {
    Options options;
    std::string command;     // the command being run, for messages
    bool inShell = false;    // reading commands from standard input
    std::FILE* out = stdout;
    std::FILE* err = stderr;
};

}  // namespace cli
