// Help on a terminal: the texts wrapped to 79 columns.
#include <algorithm>
#include <string>

#include "NBFocuser.h"
#include "commands.h"
#include "help_text.h"

namespace cli {
namespace {

constexpr std::size_t kWidth = 79;
// Column, counted from 0, where the explanations start.
constexpr std::size_t kTermColumn = 26;

// Wraps each paragraph of text (split at blank lines) with indent in front
// of every line; the first line's indent is firstIndent.
std::string wrap(const std::string& text, const std::string& firstIndent, const std::string& indent) {
    std::string out;
    std::size_t start = 0;
    std::string line = firstIndent;
    for (;;) {
        const std::size_t end = text.find("\n\n", start);
        // The last paragraph has no blank line after it; npos as the length then takes all the
        // rest.
        const std::string paragraph = text.substr(start, end == std::string::npos ? end : end - start);
        bool lineEmpty = true;
        std::size_t i = 0;
        // Skips any run of spaces and single line feeds, so line breaks inside a paragraph of the
        // source text do not survive.
        while ((i = paragraph.find_first_not_of(" \n", i)) != std::string::npos) {
            const std::size_t wordEnd = std::min(paragraph.find_first_of(" \n", i), paragraph.size());
            const std::string word = paragraph.substr(i, wordEnd - i);
            // The 1 is the space before the word. A word too long for any line is not split: it
            // stands alone and runs past the width.
            if (!lineEmpty && line.size() + 1 + word.size() > kWidth) {
                out += line + "\n";
                line = indent;
                lineEmpty = true;
            }
            // The first word follows the indent directly, without another space.
            line += (lineEmpty ? "" : " ") + word;
            lineEmpty = false;
            i = wordEnd;
        }
        out += line + "\n";
        if (end == std::string::npos) break;
        out += "\n";
        // Later paragraphs use the ordinary indent; only the very first line has firstIndent.
        line = indent;
        start = end + 2;
    }
    return out;
}

// "  term      text", the text wrapped in its own column.
std::string termLine(const std::string& term, const std::string& text) {
    const std::string head = "  " + term;
    const std::string indent(kTermColumn, ' ');
    // A head of 25 characters or more would leave less than two spaces before the text, so the
    // text starts on the next line. A term of 22 gives a head of 24 and fits.
    if (head.size() + 1 >= kTermColumn) return head + "\n" + wrap(text, indent, indent);
    // The padded head is exactly as wide as the indent and passes as the first line's indent, so
    // wrap counts it towards the width.
    return wrap(text, head + std::string(kTermColumn - head.size(), ' '), indent);
}

// Each line of the entry's usage becomes one full command line. The seven spaces match the width
// of "Usage: ", so the lines align.
std::string usageLines(const CommandEntry& entry) {
    std::string out;
    std::string usage = entry.usage;
    std::size_t start = 0;
    bool first = true;
    for (;;) {
        const std::size_t end = usage.find('\n', start);
        // On the last line end is npos, and the large length that results makes substr take the
        // rest.
        out += std::string(first ? "Usage: " : "       ") + "nbfocuser [OPTIONS] " + usage.substr(start, end - start) +
               "\n";
        first = false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string toolHelp() {
    std::string out = "Usage: nbfocuser [OPTIONS] COMMAND [ARGUMENTS]\n\nnbfocuser: " + std::string(kToolSummary) +
                      ".\n\nCommands:\n";
    for (const CommandEntry& entry : commandTable()) out += termLine(entry.name, entry.summary);
    out += "\nOptions:\n";
    for (const OptionHelp& option : optionHelp()) out += termLine(option.flags, option.text);
    out += "\nSimulation:\n";
    // Puts a blank line between the paragraphs but not before the first.
    for (std::size_t i = 0; i < simulationHelp().size(); ++i)
        out += (i > 0 ? "\n" : "") + wrap(simulationHelp()[i].text, "  ", "  ");
    out += "\nExit status:\n";
    for (const Paragraph& p : exitStatusHelp()) out += termLine(p.term, p.text);
    out += "\nRun 'nbfocuser help COMMAND' for a command's details, and 'man nbfocuser' for the manual.\n";
    return out;
}

std::string commandHelp(const CommandEntry& entry) {
    std::string out = usageLines(entry) + "\n" + wrap(std::string(entry.summary) + ".", "", "");
    // Details may be an empty string, which adds neither text nor a blank line.
    if (*entry.details) out += "\n" + wrap(entry.details, "", "");
    // These two commands end here, without the reminder of the common options.
    if (std::string(entry.name) == "help" || std::string(entry.name) == "shell") return out;
    out += "\n" + wrap("Options (see 'nbfocuser --help'): -d DEVICE, --json, --yes, --status-map ROLE=FIELD,..., "
                       "--log-level N, --verbose, --simulate[=LIST].",
                       "", "");
    return out;
}

}  // namespace cli
