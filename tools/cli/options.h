// The tool's command line, parsed as getopt_long does with its GNU word
// order: options may stand anywhere, short options bundle ("-yd1"), a long
// option takes its value as "--name=value" or as the next word and may be
// shortened to any unique prefix, and "--" ends the options. Beyond
// getopt, a word such as "-500" (a minus and a digit) is an argument, so
// that negative numbers need no "--".
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "status_map.h"

namespace cli {

struct Options {
    std::optional<std::string> device;    // -d/--device: index, serial number or friendly name
    bool json = false;                    // --json
    bool yes = false;                     // -y/--yes: no confirmation questions
    bool verbose = false;                 // -v/--verbose: library log lines on standard error
    std::optional<int> logLevel;          // --log-level N
    std::optional<std::string> simulate;  // --simulate[=LIST]; empty text: the default pair
    nbclient::StatusFieldMap statusMap;   // --status-map ROLE=FIELD,...: the build's map unless given
    bool help = false;                    // -h/--help
    bool version = false;                 // --version
    bool manPage = false;                 // --man-page (hidden): the manual page in roff, for the build
};

// A command's own words: its arguments and the options only it takes.
struct CommandArgs {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // "--watch" and its value, in the order given
    bool has(const std::string& name) const;
    const std::string* value(const std::string& name) const;  // the last one given
};

struct CommandLine {
    std::string command;  // the first argument; empty when there is none
    CommandArgs args;
};

// Parses words (without the program name) into options, which keeps what
// was set before, and out. On failure error says why; out.command holds
// the command if it came before the fault, for the message.
bool parseCommandLine(const std::vector<std::string>& words, Options& options, CommandLine& out, std::string& error);

// The command that alone takes the long option name ("watch": "status"),
// or null for an option of every command.
const char* ownerOfOption(const std::string& name);

}  // namespace cli
