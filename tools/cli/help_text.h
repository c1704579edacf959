// The tool's texts beyond the command table: its description, options,
// simulation, exit status and files. --help and the manual page share them.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct CommandEntry;

struct OptionHelp {
    const char* flags;     // "-d, --device DEVICE"
    const char* text;
};

struct Paragraph {
    const char* term;  // may be null for a plain paragraph
    const char* text;
};

extern const char* const kToolSummary;
extern const char* const kDescription;
const std::vector<OptionHelp>& optionHelp();
const std::vector<Paragraph>& simulationHelp();
const std::vector<Paragraph>& exitStatusHelp();
const std::vector<Paragraph>& filesHelp();
const std::vector<Paragraph>& examplesHelp();

// Help text, wrapped for a terminal: the tool's, or one command's.
std::string toolHelp();
std::string commandHelp(const CommandEntry& entry);
// The manual page, in roff.
std::string manPage();

}  // namespace cli
