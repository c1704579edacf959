// NBFocuser.dll as an application meets it: DllMain's "Process attach" and
// "Process detach" lines on the debug channel, seen the way a debugger
// sees OutputDebugString, and its functions callable by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <windows.h>

#include "child_process.h"

namespace {

struct DebugRun {
    std::vector<std::string> lines;
    DWORD exitCode = 0;
};

// Runs dll_user.exe under this process as its debugger.
DebugRun runUnderDebugger(const std::string& level) {
    DebugRun run;
    const std::string program = nbtest::programDirectory() + "dll_user.exe";
    std::string line = nbtest::commandLine(program, {level});
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                        nullptr, &startup, &info))
        return run;
    for (bool done = false; !done;) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, 30000)) break;
        if (event.dwDebugEventCode == OUTPUT_DEBUG_STRING_EVENT) {
            const auto& text = event.u.DebugString;
            std::string buffer(text.nDebugStringLength, '\0');
            SIZE_T got = 0;
            ReadProcessMemory(info.hProcess, text.lpDebugStringData, buffer.data(), buffer.size(), &got);
            buffer.resize(got);
            if (!buffer.empty() && buffer.back() == '\0') buffer.pop_back();
            run.lines.push_back(buffer);
        } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile) {
            CloseHandle(event.u.LoadDll.hFile);
        } else if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile) {
            CloseHandle(event.u.CreateProcessInfo.hFile);
        } else if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
            run.exitCode = event.u.ExitProcess.dwExitCode;
            done = true;
        }
        const DWORD status = event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
                                     event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT
                                 ? DBG_EXCEPTION_NOT_HANDLED
                                 : DBG_CONTINUE;
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    WaitForSingleObject(info.hProcess, 30000);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return run;
}

std::vector<std::string> ours(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        if (line.rfind("NBFocuser:", 0) == 0) kept.push_back(line);
    return kept;
}

// The scan between them runs at level 2; the level for the unload is set
// after it.
TEST(DllLoad, AttachAndDetachReachTheDebugChannelDetachAtLevelTwoOnly) {
    const std::string attach = "NBFocuser:DllMain() Process attach\n";
    const std::string scanned = "NBFocuser:NBFocuserScan() Found 0 focusers\n";
    const DebugRun atTwo = runUnderDebugger("2");
    EXPECT_EQ(atTwo.exitCode, 0u);
    EXPECT_EQ(ours(atTwo.lines), (std::vector<std::string>{attach, scanned, "NBFocuser:DllMain() Process detach\n"}));
    const DebugRun atOne = runUnderDebugger("1");
    EXPECT_EQ(atOne.exitCode, 0u);
    EXPECT_EQ(ours(atOne.lines), (std::vector<std::string>{attach, scanned}));
}

// hidapi's Windows backend inside the DLL, on a bus with no focuser.
TEST(DllLoad, ItsFunctionsAnswerByName) {
    nbtest::ChildProcess user(nbtest::programDirectory() + "dll_user.exe", {"2"});
    ASSERT_TRUE(user.started());
    EXPECT_EQ(user.out(), "2.0.2 0 0\r\n");  // text mode
    EXPECT_EQ(user.wait(30000), 0);
}

}  // namespace
