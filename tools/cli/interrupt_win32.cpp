#include "interrupt.h"

#include <atomic>
#include <windows.h>

namespace cli {
namespace {

std::atomic<bool> gotInterrupt{false};
HANDLE wakeUp = nullptr;  // set by the handler, so that a sleep ends at once

// Runs on a thread of its own that the system starts; TRUE keeps the
// process alive.
BOOL WINAPI onConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    gotInterrupt = true;
    if (wakeUp) SetEvent(wakeUp);
    return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch() {
    gotInterrupt = false;
    if (!wakeUp) wakeUp = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (wakeUp) ResetEvent(wakeUp);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

InterruptWatch::~InterruptWatch() { SetConsoleCtrlHandler(onConsoleControl, FALSE); }

bool InterruptWatch::interrupted() { return gotInterrupt; }

void InterruptWatch::sleepMs(unsigned ms) {
    if (interrupted()) return;
    if (wakeUp)
        WaitForSingleObject(wakeUp, ms);
    else
        Sleep(ms);
}

}  // namespace cli
