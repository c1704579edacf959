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

int runWords(Session& session, std::vector<std::string> words) {
    std::string error;
    if (!extractOptions(words, session.options, error)) return usageError(session, error);
    if (session.inShell && (session.options.simulate || session.options.logLevel || session.options.verbose))
        return usageError(session, "--simulate, --log-level and --verbose are given before 'shell', not on its lines");
    if (session.options.version) {
        char sdk[32] = {};
        NBFocuserGetSDKVersion(sdk);
        const std::string text = "nbfocuser " NBFOCUSER_TOOL_VERSION " (library " + escapeField(sdk, sizeof sdk - 1) + ")";
        emit(session, json::Value::object().set("version", NBFOCUSER_TOOL_VERSION).set("sdkVersion", escapeField(sdk, sizeof sdk - 1)),
             text + "\n");
        return kExitSuccess;
    }
    if (words.empty()) {
        if (session.options.help) return runHelp(session, {});
        return usageError(session, "no command given");
    }
    const CommandEntry* entry = findCommand(words[0]);
    if (!entry) return usageError(session, "unknown command '" + escapeText(words[0]) + "'");
    session.command = entry->name;
    words.erase(words.begin());
    if (session.options.help) return runHelp(session, {entry->name});
    return entry->run(session, words);
}

int runHelp(Session& session, const std::vector<std::string>& args) {
    if (args.size() > 1) return usageError(session, "names at most one command");
    std::string text;
    if (args.empty()) {
        text = toolHelp();
    } else if (const CommandEntry* entry = findCommand(args[0])) {
        text = commandHelp(*entry);
    } else {
        return usageError(session, "unknown command '" + escapeText(args[0]) + "'");
    }
    emit(session, json::Value::object().set("help", text), text);
    return kExitSuccess;
}

}  // namespace cli
