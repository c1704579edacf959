// nbfocuser: the command-line tool on the library's C functions.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "exit_status.h"
#include "help_text.h"
#include "log_options.h"
#include "output.h"
#include "tool_simulation.h"

namespace {

int runTool(cli::Session& session, const std::vector<std::string>& words) {
    cli::CommandLine line;
    std::string error;
    if (!cli::parseCommandLine(words, session.options, line, error)) {
        if (cli::findCommand(line.command)) session.command = line.command;
        return cli::usageError(session, error);
    }
    if (session.options.manPage) {
        std::fputs(cli::manPage().c_str(), stdout);
        return std::fflush(stdout) == 0 ? cli::kExitSuccess : cli::kExitFailure;
    }
    cli::applyLogOptions(session.options);
    // A shell of thousands of lines keeps no report; reports take their USB
    // frames, as with a real focuser. One focuser without LIST, so that a
    // first '--simulate status' needs no -d.
    if (session.options.simulate) {
        const std::string list = session.options.simulate->empty() ? "lark" : *session.options.simulate;
        if (!cli::toolSimulation().start(list, error, true)) return cli::usageError(session, error);
    }
    return cli::runLine(session, line);
}

}  // namespace

int main(int argc, char** argv) {
    const cli::ConsoleSetup console;
    cli::Session session;
    try {
        return runTool(session, std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        std::fputs("nbfocuser: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nbfocuser: %s\n", e.what());
    }
    return cli::kExitFailure;
}
