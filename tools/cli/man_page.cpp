// The manual page in roff, made from the same texts as --help; the build
// writes it with `nbfocuser --man-page`.
#include <string>

#include "NBFocuser.h"
#include "commands.h"
#include "help_text.h"
#include "roff.h"

#ifndef NBFOCUSER_TOOL_VERSION
// Used only when the build defines no version. It has to be a string literal, since manPage()
// joins it to its neighbours at compile time.
#define NBFOCUSER_TOOL_VERSION "2.0.2"
#endif

namespace cli {
namespace {

using nbclient::roff;

// Blank lines between paragraphs become separator (.PP, or .IP inside an entry).
std::string paragraphs(const std::string& text, const char* separator = ".PP") {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find("\n\n", start);
        // The separator goes between paragraphs only, as the caller has already opened the first:
        // "a\n\nb" gives a, .PP, b.
        if (start > 0) out += std::string(separator) + "\n";
        // For the last paragraph end is npos, and substr cuts the huge length down to what is
        // left.
        out += roff(text.substr(start, end - start)) + "\n";
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return out;
}

std::string tagged(const std::vector<Paragraph>& list, bool bold) {
    std::string out;
    for (const Paragraph& p : list) {
        if (p.term.empty()) {
            out += ".PP\n" + paragraphs(p.text);
            continue;
        }
        // .IP keeps the later paragraphs indented under their term, where .PP would go back to the
        // margin.
        out += ".TP\n" + std::string(bold ? ".B " : "") + roff(p.term) + "\n" + paragraphs(p.text, ".IP");
    }
    return out;
}

}  // namespace

std::string manPage() {
    std::string out = ".TH NBFOCUSER 1 \"\" \"NimboFocuser " NBFOCUSER_TOOL_VERSION "\" \"User Commands\"\n";
    // The "\\-" stays outside roff() because it is already markup; "name \- summary" is the form
    // that whatis and apropos read.
    out += ".SH NAME\nnbfocuser \\- " + roff(kToolSummary) + "\n";
    out += ".SH SYNOPSIS\n.B nbfocuser\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR]\n";
    out += ".SH DESCRIPTION\n" + paragraphs(kDescription);
    out += ".SH COMMANDS\n";
    for (const CommandEntry& entry : commandTable()) {
        std::string usage = entry.usage;
        out += ".TP\n";
        std::size_t start = 0;
        bool first = true;
        for (;;) {
            const std::size_t end = usage.find('\n', start);
            // A command's usage may have several lines. The first is the tag that .TP expects, and
            // .TQ adds each further one as another tag of the same entry.
            out += std::string(first ? "" : ".TQ\n") + ".B " + roff(usage.substr(start, end - start)) + "\n";
            first = false;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // The full stop is added here, so summaries in the command table go without one.
        out += roff(std::string(entry.summary) + ".") + "\n";
        // Details may be empty but not null, as the first character is read. The leading .IP sets
        // them apart from the summary.
        if (*entry.details) out += ".IP\n" + paragraphs(entry.details, ".IP");
    }
    out += ".SH OPTIONS\n";
    for (const OptionHelp& option : optionHelp())
        out += ".TP\n.B " + roff(option.flags) + "\n" + paragraphs(option.text);
    out += ".SH SIMULATION\n" + tagged(simulationHelp(), true);
    out += ".SH EXIT STATUS\n" + tagged(exitStatusHelp(), true);
    out += ".SH JSON OUTPUT\n" + tagged(jsonHelp(), true);
    out += ".SH STATUS FIELDS\n" + tagged(statusFieldsHelp(), true);
    out += ".SH CONFIGURATION FIELDS\n" + tagged(configFieldsHelp(), true);
    out += ".SH PERMISSIONS\n" + tagged(permissionsHelp(), true);
    out += ".SH FILES\n" + tagged(filesHelp(), true);
    out += ".SH EXAMPLES\n" + tagged(examplesHelp(), true);
    out += ".SH SEE ALSO\n.BR indi_nbfocuser (1),\n.BR nbfocuser-alpaca (1),\n.BR udev (7)\n";
    return out;
}

}  // namespace cli
