// Ctrl-C during `status --watch`: ends the watch instead of the process, so
// the terminal can be put back as it was. interrupt.cpp catches SIGINT,
// interrupt_win32.cpp the console's Ctrl-C and Ctrl-Break. One watch at a
// time.
#pragma once

namespace cli {

class InterruptWatch {
public:
    InterruptWatch();   // catches Ctrl-C from now on
    ~InterruptWatch();  // and hands it back to what was there before
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    static bool interrupted();
    // Sleeps ms milliseconds, or until Ctrl-C arrives.
    static void sleepMs(unsigned ms);
};

}  // namespace cli
