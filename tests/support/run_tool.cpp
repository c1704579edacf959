/*
 * Runs the tool as a child process, on three pipes or on a pseudo-terminal, and returns its output
 * and exit status. Both ways fork, exec the tool, write the input, then read in one shared loop
 * until every output has ended, and only then wait for the child. Reading comes before waiting
 * because a child blocked on a full pipe would never exit. The same loop sends the optional SIGINT
 * and enforces the time limit.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#ifndef NBFOCUSER_TOOL_PATH
#error "NBFOCUSER_TOOL_PATH names the nbfocuser binary"
#endif

namespace nbtest {
namespace {

// execv wants writable, null-terminated strings, so the arguments are copied into locals that live
// until the call. On failure _exit skips the exit handlers and stream buffers inherited from the
// test process.
[[noreturn]] void execTool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string tool = NBFOCUSER_TOOL_PATH;
    argv.push_back(tool.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Follows the shell's convention: a child killed by SIGKILL, signal 9, gives 137.
int exitStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

using Clock = std::chrono::steady_clock;

// Counts matches that do not overlap. The part must not be empty, as the search advances by its
// length.
int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Reads the given descriptors until all reach end of input. The first one
// is standard output, which the SIGINT condition looks at.
void collect(pid_t pid, std::vector<std::pair<int, std::string*>> sources, const ToolOptions& options) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kToolTimeLimitMs);
    std::string* out = sources.front().second;
    // With no text to wait for, the interrupt counts as already sent.
    bool interrupted = options.interruptWhen.empty();
    bool killed = false;
    while (!sources.empty()) {
        if (!interrupted && occurrences(*out, options.interruptWhen) >= options.interruptAfterSeen) {
            kill(pid, SIGINT);
            interrupted = true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        std::vector<pollfd> fds;
        for (auto& source : sources) fds.push_back({source.first, POLLIN, 0});
        // Waits no longer than the time left, so the deadline is noticed even if the tool prints
        // nothing. After the kill, one-second waits drain what remains.
        if (poll(fds.data(), fds.size(), killed ? 1000 : static_cast<int>(left)) < 0 && errno != EINTR) break;
        // Goes backwards so that erasing a source leaves the lower indexes in step with fds.
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sources[i].second->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {  // a pty's master reads EIO once the child has gone
                close(fds[i].fd);
                sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
}

ToolRun runOnPipes(const std::vector<std::string>& args, const ToolOptions& options) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) return {};
    // Closed before the fork, so that no copy of the reading end stays open.
    if (options.outputClosed) close(out[0]);
    const pid_t pid = fork();
    if (pid == 0) {
        const int file = options.outputPath.empty() ? -1 : open(options.outputPath.c_str(), O_WRONLY | O_CLOEXEC);
        if (!options.outputPath.empty() && file < 0) _exit(126);
        dup2(in[0], 0);
        dup2(file >= 0 ? file : out[1], 1);
        dup2(err[1], 2);
        // The originals must go once duplicated: a copy of in[1] left in the child would keep its
        // standard input from ever ending.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], file})
            if (fd >= 0 && !(options.outputClosed && fd == out[0])) close(fd);
        // An ignored signal stays ignored across exec, so the tool sees a write error instead of
        // being killed.
        if (options.outputClosed) signal(SIGPIPE, SIG_IGN);
        for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
        constexpr uid_t kNobody = 65534;
        // Groups come first and the user id last, since after setuid the process may no longer
        // change the others.
        if (options.unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(125);
        execTool(args);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Small inputs fit the pipe; the tool reads them as it goes.
    signal(SIGPIPE, SIG_IGN);
    if (!options.input.empty()) (void)!write(in[1], options.input.data(), options.input.size());
    // Gives the tool end of input.
    close(in[1]);
    ToolRun run;
    std::vector<std::pair<int, std::string*>> sources;
    if (!options.outputClosed) sources.emplace_back(out[0], &run.out);
    sources.emplace_back(err[0], &run.err);
    collect(pid, sources, options);
    int waitStatus = 0;
    waitpid(pid, &waitStatus, 0);
    run.status = exitStatus(waitStatus);
    return run;
}

ToolRun runOnTerminal(const std::vector<std::string>& args, const ToolOptions& options) {
    int master = -1;
    // The child's standard output and error are both the terminal, so everything lands in run.out
    // and run.err stays empty.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return {};
    if (pid == 0) execTool(args);
    if (!options.input.empty()) (void)!write(master, options.input.data(), options.input.size());
    ToolRun run;
    collect(pid, {{master, &run.out}}, options);
    int waitStatus = 0;
    waitpid(pid, &waitStatus, 0);
    run.status = exitStatus(waitStatus);
    return run;
}

}  // namespace

const char* toolPath() { return NBFOCUSER_TOOL_PATH; }

ToolRun runTool(const std::vector<std::string>& args, const ToolOptions& options) {
    return options.terminal ? runOnTerminal(args, options) : runOnPipes(args, options);
}

}  // namespace nbtest
