// The tool's options. Global options may stand anywhere before "--"; each
// command parses what is left with splitCommandArgs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Options {
    std::optional<std::string> device;    // -d/--device: index, serial number or friendly name
    bool json = false;                    // --json
    bool yes = false;                     // -y/--yes: no confirmation questions
    bool verbose = false;                 // -v/--verbose: library log lines on standard error
    std::optional<int> logLevel;          // --log-level N
    std::optional<std::string> simulate;  // --simulate[=LIST]; empty text: the default pair
    bool help = false;                    // -h/--help
    bool version = false;                 // --version
    bool manPage = false;                 // --man-page (hidden): the manual page in roff, for the build
};

// Takes the global options out of words and merges them into options.
bool extractOptions(std::vector<std::string>& words, Options& options, std::string& error);

// A command's own arguments: positional words and the options it allows.
struct CommandOption {
    const char* name;  // "--watch"
    bool takesValue;
};
struct CommandArgs {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // in the order given
    bool has(const std::string& name) const;
    const std::string* value(const std::string& name) const;  // the last one given
};
// A word that starts with "-" and a letter, or with "--", is an option; a
// negative number such as "-500" is not. "--" ends the options.
bool splitCommandArgs(const std::vector<std::string>& words, const std::vector<CommandOption>& allowed,
                      CommandArgs& out, std::string& error);

}  // namespace cli
