// shell: commands read line by line from standard input, in one process, so
// one set of (simulated) focusers and their device ids serves them all.
#include <iostream>
#include <string>
#include <unistd.h>

#include "commands.h"
#include "exit_status.h"
#include "output.h"
#include "tokenize.h"

namespace cli {

int runShell(Session& session, const std::vector<std::string>& args) {
    if (!args.empty()) return usageError(session, "takes no arguments");
    if (session.inShell) return usageError(session, "is already running");
    const bool interactive = isatty(STDIN_FILENO);
    int lastFailure = kExitSuccess;
    std::string line;
    for (;;) {
        if (interactive) {
            std::fputs("nbfocuser> ", session.err);
            std::fflush(session.err);
        }
        if (!std::getline(std::cin, line)) break;
        Session lineSession;
        lineSession.options = session.options;
        lineSession.options.simulate.reset();
        lineSession.options.logLevel.reset();
        lineSession.options.verbose = false;
        lineSession.inShell = true;
        std::vector<std::string> words;
        std::string error;
        if (!splitLine(line, words, error)) {
            lastFailure = usageError(lineSession, error);
            continue;
        }
        if (words.empty()) continue;
        if (words.size() == 1 && (words[0] == "exit" || words[0] == "quit")) break;
        const int status = runWords(lineSession, std::move(words));
        if (status != kExitSuccess) lastFailure = status;
    }
    if (interactive) std::fputs("\n", session.err);
    return lastFailure;
}

}  // namespace cli
