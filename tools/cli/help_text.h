// The tool's texts beyond the command table: its description, options,
// simulation, exit status, JSON output, the records' fields and files.
// --help and the manual page share them.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct CommandEntry;

struct OptionHelp {
    const char* flags;  // "-d, --device DEVICE"
    const char* text;
};

struct Paragraph {
    std::string term;  // empty for a plain paragraph
    std::string text;
};

extern const char* const kToolSummary;
extern const char* const kDescription;
const std::vector<OptionHelp>& optionHelp();
const std::vector<Paragraph>& simulationHelp();
const std::vector<Paragraph>& exitStatusHelp();
const std::vector<Paragraph>& jsonHelp();
const std::vector<Paragraph>& statusFieldsHelp();
const std::vector<Paragraph>& configFieldsHelp();
const std::vector<Paragraph>& permissionsHelp();
const std::vector<Paragraph>& filesHelp();
const std::vector<Paragraph>& examplesHelp();

// Help text, wrapped for a terminal: the tool's, or one command's.
std::string toolHelp();
std::string commandHelp(const CommandEntry& entry);
// The manual page, in roff.
std::string manPage();

}  // namespace cli
