// The tool's commands: one table of names, handlers and help texts, from
// which --help, `nbfocuser help COMMAND` and the manual page are all made.
#pragma once

#include <string>
#include <vector>

#include "session.h"

namespace cli {

// args: the words after the command name, global options already taken out.
using Handler = int (*)(Session& session, const std::vector<std::string>& args);

struct CommandEntry {
    const char* name;
    Handler run;
    const char* usage;    // one form per line, without "nbfocuser"
    const char* summary;  // one line, no final stop
    const char* details;  // paragraphs separated by blank lines; may be empty
};

const std::vector<CommandEntry>& commandTable();
const CommandEntry* findCommand(const std::string& name);

// Runs one command line (the words after "nbfocuser"), global options
// merged into session.options first.
int runWords(Session& session, std::vector<std::string> words);

int runScan(Session&, const std::vector<std::string>&);
int runInfo(Session&, const std::vector<std::string>&);
int runStatus(Session&, const std::vector<std::string>&);
int runSerial(Session&, const std::vector<std::string>&);
int runSdkVersion(Session&, const std::vector<std::string>&);
int runMove(Session&, const std::vector<std::string>&);
int runMoveTo(Session&, const std::vector<std::string>&);
int runStop(Session&, const std::vector<std::string>&);
int runSync(Session&, const std::vector<std::string>&);
int runZero(Session&, const std::vector<std::string>&);
int runClearStall(Session&, const std::vector<std::string>&);
int runFactoryReset(Session&, const std::vector<std::string>&);
int runConfig(Session&, const std::vector<std::string>&);
int runName(Session&, const std::vector<std::string>&);
int runBtName(Session&, const std::vector<std::string>&);
int runUpgrade(Session&, const std::vector<std::string>&);
int runShell(Session&, const std::vector<std::string>&);
int runHelp(Session&, const std::vector<std::string>&);

}  // namespace cli
