// From a command line to a command's handler.
#include "NBFocuser.h"
#include "commands.h"
#include "escape.h"
#include "exit_status.h"
#include "help_text.h"
#include "output.h"

#ifndef NBFOCUSER_TOOL_VERSION
#define NBFOCUSER_TOOL_VERSION "2.0.2"
#endif

namespace cli {
namespace {

// The buffer starts zeroed and escapeField looks at 31 of its 32 bytes, so the last one is never
// taken as text.
int showVersion(Session& session) {
    char sdk[32] = {};
    NBFocuserGetSDKVersion(sdk);
    const std::string library = escapeField(sdk, sizeof sdk - 1);
    emit(session, Json{{"version", NBFOCUSER_TOOL_VERSION}, {"sdkVersion", library}},
         "nbfocuser " NBFOCUSER_TOOL_VERSION " (library " + library + ")\n");
    return kExitSuccess;
}

int run(Session& session, const CommandLine& line) {
    // --version wins over a command or --help on the same line.
    if (session.options.version) return showVersion(session);
    if (line.command.empty()) {
        if (session.options.help) return runHelp(session, {});
        return usageError(session, "no command given");
    }
    const CommandEntry* entry = findCommand(line.command);
    if (!entry) return usageError(session, "unknown command '" + escapeText(line.command) + "'");
    // Set before the checks below, so that their errors are reported under this command.
    session.command = entry->name;
    for (const auto& option : line.args.options) {
        // substr(2) drops the leading dashes, so "--watch" is looked up as "watch". An option that
        // belongs to another command is refused too, and the message names its owner.
        const char* owner = ownerOfOption(option.first.substr(2));
        if (!owner || line.command != owner)
            return usageError(session, "unknown option '" + option.first + "'" +
                                           (owner ? std::string(" (it goes with '") + owner + "')" : ""));
    }
    // Tested after the options, so a misplaced option is an error even with --help.
    if (session.options.help) {
        CommandArgs forHelp;
        forHelp.positional = {entry->name};
        return runHelp(session, forHelp);
    }
    return entry->run(session, line.args);
}

}  // namespace

// Failed output overrides whatever the command returned, so a script never sees success for a
// result that was not written.
int runLine(Session& session, const CommandLine& line) {
    const int status = run(session, line);
    return outputFailed() ? kExitFailure : status;
}

int runWords(Session& session, const std::vector<std::string>& words) {
    CommandLine line;
    std::string error;
    if (!parseCommandLine(words, session.options, line, error)) {
        // Parsing may fail after the command word was found; the error is then reported under that
        // command, but only if the name is a known one.
        if (findCommand(line.command)) session.command = line.command;
        return usageError(session, error);
    }
    // These options apply to the whole process, so a line inside a shell session may not carry
    // them.
    if (session.inShell && (session.options.simulate || session.options.logLevel || session.options.verbose))
        return usageError(session, "--simulate, --log-level and --verbose are given before 'shell', not on its lines");
    return runLine(session, line);
}

// Serves both the help command and --help, which run turns into a call with the command's name as
// the only argument.
int runHelp(Session& session, const CommandArgs& args) {
    if (args.positional.size() > 1) return usageError(session, "names at most one command");
    std::string text;
    if (args.positional.empty()) {
        text = toolHelp();
    } else if (const CommandEntry* entry = findCommand(args.positional[0])) {
        text = commandHelp(*entry);
    } else {
        return usageError(session, "unknown command '" + escapeText(args.positional[0]) + "'");
    }
    emit(session, Json{{"help", text}}, text);
    return kExitSuccess;
}

}  // namespace cli
