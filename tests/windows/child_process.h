// A program started the Windows way, with its standard input, output and
// error on pipes of the test's: the tests' stand-in for fork.
#pragma once

#include <string>
#include <vector>
#include <windows.h>

namespace nbtest {

class ChildProcess {
public:
    // Starts program with args; flags go to CreateProcess (e.g.
    // CREATE_NEW_PROCESS_GROUP). started() tells whether it ran.
    ChildProcess(const std::string& program, const std::vector<std::string>& args, DWORD flags = 0);
    ~ChildProcess();  // ends a child still running, and waits for it
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return process_ != nullptr; }
    DWORD id() const { return id_; }
    void write(const std::string& text);
    void closeInput();
    // Reads standard output until it holds text (true) or ends (false).
    bool waitForOutput(const std::string& text);
    // Waits up to ms for the end: the exit code, or -1 if still running.
    int wait(DWORD ms);
    // All that standard output and error held once the child ended.
    std::string out();
    std::string err();

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
    HANDLE in_ = nullptr, out_ = nullptr, err_ = nullptr;
    std::string outText_, errText_;
    HANDLE errReader_ = nullptr;
};

// The command line that hands args to a program's main() unchanged.
std::string commandLine(const std::string& program, const std::vector<std::string>& args);

// The directory of the running test program, with a trailing backslash.
std::string programDirectory();

}  // namespace nbtest
