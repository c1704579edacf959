// The tool's commands: one table of names, handlers and help texts, from
// which --help, `nbfocuser help COMMAND` and the manual page are all made.
#pragma once

#include <string>
#include <vector>

#include "session.h"

namespace cli {

// args: the command's arguments and its own options, the others taken out.
using Handler = int (*)(Session& session, const CommandArgs& args);

struct CommandEntry {
    const char* name;
    Handler run;
    const char* usage;    // one form per line, without "nbfocuser"
    const char* summary;  // one line, no final stop
    const char* details;  // paragraphs separated by blank lines; may be empty
};

const std::vector<CommandEntry>& commandTable();
const CommandEntry* findCommand(const std::string& name);

// Runs a parsed command line; session.options holds its options.
int runLine(Session& session, const CommandLine& line);
// Parses words (a shell line) into session.options, which holds the
// options given before 'shell', and runs them.
int runWords(Session& session, const std::vector<std::string>& words);

int runScan(Session&, const CommandArgs&);
int runInfo(Session&, const CommandArgs&);
int runStatus(Session&, const CommandArgs&);
int runSerial(Session&, const CommandArgs&);
int runSdkVersion(Session&, const CommandArgs&);
int runMove(Session&, const CommandArgs&);
int runMoveTo(Session&, const CommandArgs&);
int runStop(Session&, const CommandArgs&);
int runSync(Session&, const CommandArgs&);
int runZero(Session&, const CommandArgs&);
int runClearStall(Session&, const CommandArgs&);
int runFactoryReset(Session&, const CommandArgs&);
int runConfig(Session&, const CommandArgs&);
int runName(Session&, const CommandArgs&);
int runBtName(Session&, const CommandArgs&);
int runUpgrade(Session&, const CommandArgs&);
int runShell(Session&, const CommandArgs&);
int runSimulator(Session&, const CommandArgs&);
int runHelp(Session&, const CommandArgs&);

}  // namespace cli
