// shell: commands read line by line from standard input, in one process, so
// one set of (simulated) focusers and their device ids serves them all.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

#include "commands.h"
#include "exit_status.h"
#include "line_reader.h"
#include "output.h"
#include "tokenize.h"

namespace cli {
namespace {

// Far beyond any command the tool takes (texts hold 32 bytes).
constexpr std::size_t kLongestLine = 4096;

}  // namespace

// Returns the status of the last line that failed, so a later success does not hide an earlier
// failure. The loop ends on end of input, "exit" or "quit", a read error, or lost standard output.
int runShell(Session& session, const CommandArgs& args) {
    if (!args.positional.empty()) return usageError(session, "takes no arguments");
    if (session.inShell) return usageError(session, "is already running");
    // Prompts appear only at a terminal, and on the error stream, so piped or captured results
    // stay free of them.
    const bool interactive = isatty(STDIN_FILENO);
    int lastFailure = kExitSuccess;
    std::string line;
    // Counts blank and rejected lines too, since number advances on each pass.
    for (unsigned long number = 1;; ++number) {
        if (interactive) {
            std::fputs("nbfocuser> ", session.err);
            std::fflush(session.err);
        }
        const LineStatus got = readLine(stdin, line, kLongestLine);
        if (got == LineStatus::End) break;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (got == LineStatus::Error) {
            lastFailure = failure(session, "cannot read standard input: " + std::string(std::strerror(errno)));
            break;
        }
        // A new session for each line keeps options given on one line from reaching the next.
        // Options such as --json and --device carry over from the shell itself; simulate, logLevel
        // and verbose start unset.
        Session lineSession;
        lineSession.options = session.options;
        lineSession.options.simulate.reset();
        lineSession.options.logLevel.reset();
        lineSession.options.verbose = false;
        lineSession.inShell = true;
        if (got == LineStatus::TooLong) {
            // No command could be read from this line, so the message goes under the shell's own
            // command.
            lineSession.command = session.command;
            lastFailure = usageError(lineSession, where + "longer than " + std::to_string(kLongestLine) +
                                                      " bytes; none of it was run");
            continue;
        }
        std::vector<std::string> words;
        std::string error;
        if (!splitLine(line, words, error)) {
            lineSession.command = session.command;
            lastFailure = usageError(lineSession, where + error);
            continue;
        }
        if (words.empty()) continue;
        if (words.size() == 1 && (words[0] == "exit" || words[0] == "quit")) break;
        int status;
        // Running out of memory costs only the current line; the loop goes on to the next.
        try {
            status = runWords(lineSession, words);
        } catch (const std::bad_alloc&) {
            lineSession.command = session.command;
            status = failure(lineSession, where + "out of memory");
        }
        if (status != kExitSuccess) lastFailure = status;
        if (outputFailed()) break;  // nothing more can be shown
    }
    if (interactive) std::fputs("\n", session.err);
    return lastFailure;
}

}  // namespace cli
