#include "console.h"

#include <windows.h>

namespace cli {
namespace {

// True when this turned the escape sequences on; mode is what it was.
bool enableSequences(DWORD which, unsigned long& mode) {
    const HANDLE handle = GetStdHandle(which);
    DWORD before = 0;
    if (!GetConsoleMode(handle, &before) || (before & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
    mode = before;
    return SetConsoleMode(handle, before | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

// Output and error may share one screen buffer: the second finds the
// sequences on already, so only the first restores, to the mode before.
ConsoleSetup::ConsoleSetup() {
    outChanged_ = enableSequences(STD_OUTPUT_HANDLE, outMode_);
    errChanged_ = enableSequences(STD_ERROR_HANDLE, errMode_);
    const UINT before = GetConsoleOutputCP();  // 0 without a console
    if (before != 0 && before != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) codePage_ = before;
}

// The console outlives the tool: the shell after it gets its settings back.
ConsoleSetup::~ConsoleSetup() {
    if (codePage_ != 0) SetConsoleOutputCP(codePage_);
    if (errChanged_) SetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), errMode_);
    if (outChanged_) SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), outMode_);
}

}  // namespace cli
