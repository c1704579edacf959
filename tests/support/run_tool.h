// Runs the nbfocuser binary as a user would: arguments, standard input,
// and its output and exit status.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nbtest {

struct ToolRun {
    int status = -1;  // exit status; 128 + signal when killed
    std::string out;  // standard output (with terminal: everything the terminal showed)
    std::string err;  // standard error (empty with terminal)
};

struct ToolOptions {
    std::string input;           // written to standard input, which is then closed
    bool terminal = false;       // standard input, output and error on a pseudo-terminal
    // Standard output a file opened for writing (e.g. /dev/full) instead of
    // a pipe, or a pipe whose reading end is closed before the tool starts,
    // with SIGPIPE ignored in the tool. Either way run.out stays empty.
    std::string outputPath;
    bool outputClosed = false;
    // SIGINT once standard output holds this text interruptAfterSeen times.
    std::string interruptWhen;
    int interruptAfterSeen = 1;
    // Set in the tool's environment (pipes only).
    std::vector<std::pair<std::string, std::string>> environment;
    // Run as the unused uid and gid 65534 when the tests run as root, who
    // opens every file (pipes only).
    bool unprivileged = false;
};

inline ToolOptions withInput(std::string input) {
    ToolOptions options;
    options.input = std::move(input);
    return options;
}

// The binary that runTool starts.
const char* toolPath();

// A run that outlasts kToolTimeLimitMs is killed (status 128 + SIGKILL).
constexpr int kToolTimeLimitMs = 30000;
ToolRun runTool(const std::vector<std::string>& args, const ToolOptions& options = {});

}  // namespace nbtest
