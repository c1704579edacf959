/*
 * Starts a child process on three pipes and gathers what it prints. Standard output is read in the
 * caller's thread, only as far as waitForOutput or out needs, while a second thread collects
 * standard error from the start. Text read so far is kept, so a later wait first searches what has
 * already come. A child that reads its input to the end needs closeInput before out or err, since
 * both wait for it without a time limit.
 */
#include "child_process.h"

namespace nbtest {
namespace {

// The quoting that the C runtime's argument parser undoes: backslashes
// doubled only before a quote.
std::string quoted(const std::string& arg) {
    // Backslashes alone need no quoting, but an empty argument does, or it would vanish from the
    // list.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes three: the first two give back the backslash, the
        // third escapes the quote. Before any other character the run keeps its length.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

bool makePipe(HANDLE& parentEnd, HANDLE& childEnd, bool childReads) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd, writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
    parentEnd = childReads ? writeEnd : readEnd;
    childEnd = childReads ? readEnd : writeEnd;
    // Both ends were made inheritable. If the child also held the writing end of its own input
    // pipe, closeInput would never show it the end of its input.
    SetHandleInformation(parentEnd, HANDLE_FLAG_INHERIT, 0);
    return true;
}

DWORD WINAPI drain(LPVOID context) {
    auto* pair = static_cast<std::pair<HANDLE, std::string*>*>(context);
    char buffer[4096];
    DWORD n;
    while (ReadFile(pair->first, buffer, sizeof buffer, &n, nullptr) && n > 0) pair->second->append(buffer, n);
    delete pair;
    return 0;
}

}  // namespace

std::string commandLine(const std::string& program, const std::vector<std::string>& args) {
    std::string line = quoted(program);
    for (const std::string& arg : args) line += " " + quoted(arg);
    return line;
}

std::string programDirectory() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string directory(path, n);
    return directory.substr(0, directory.find_last_of("\\/") + 1);
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args, DWORD flags) {
    HANDLE childIn, childOut, childErr;
    if (!makePipe(in_, childIn, true) || !makePipe(out_, childOut, false) || !makePipe(err_, childErr, false)) return;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = childErr;
    std::string line = commandLine(program, args);
    PROCESS_INFORMATION info{};
    if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup, &info)) {
        process_ = info.hProcess;
        id_ = info.dwProcessId;
        CloseHandle(info.hThread);
    }
    // While the parent held copies of the writing ends, reads of output and error would never meet
    // the end, even after the child exits.
    CloseHandle(childIn);
    CloseHandle(childOut);
    CloseHandle(childErr);
    // Standard error is read on the side, so that a chatty child never
    // blocks on a full pipe while the test reads its output.
    errReader_ = CreateThread(nullptr, 0, drain, new std::pair<HANDLE, std::string*>(err_, &errText_), 0, nullptr);
}

ChildProcess::~ChildProcess() {
    closeInput();
    // There is no grace period: a child that has not ended by now is terminated, though its input
    // was closed just before.
    if (process_ && wait(0) == -1) TerminateProcess(process_, 1);
    if (process_) WaitForSingleObject(process_, INFINITE);
    out();
    // The thread uses err_ and errText_, so it must finish before the handle is closed and the
    // string destroyed.
    if (errReader_) {
        WaitForSingleObject(errReader_, INFINITE);
        CloseHandle(errReader_);
    }
    if (out_) CloseHandle(out_);
    if (err_) CloseHandle(err_);
    if (process_) CloseHandle(process_);
}

void ChildProcess::write(const std::string& text) {
    DWORD n;
    if (in_) WriteFile(in_, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

void ChildProcess::closeInput() {
    if (in_) CloseHandle(in_);
    in_ = nullptr;
}

bool ChildProcess::waitForOutput(const std::string& text) {
    char buffer[4096];
    DWORD n;
    while (outText_.find(text) == std::string::npos) {
        if (!ReadFile(out_, buffer, sizeof buffer, &n, nullptr) || n == 0) return false;
        outText_.append(buffer, n);
    }
    return true;
}

int ChildProcess::wait(DWORD ms) {
    if (!process_ || WaitForSingleObject(process_, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
}

std::string ChildProcess::out() {
    waitForOutput(std::string(1, '\0') + "never");  // to the end
    return outText_;
}

std::string ChildProcess::err() {
    if (process_) WaitForSingleObject(process_, INFINITE);
    if (errReader_) WaitForSingleObject(errReader_, INFINITE);
    return errText_;
}

}  // namespace nbtest
