// The terminal the tool writes to, made ready for its text: the tool writes
// UTF-8 ("°C") and, on a terminal, cursor and redraw sequences. A Linux
// terminal takes both as they are; a Windows console shows them only once
// asked to (console_win32.cpp), and is put back as it was on the way out.
#pragma once

namespace cli {

class ConsoleSetup {
public:
    ConsoleSetup();
    ~ConsoleSetup();
    ConsoleSetup(const ConsoleSetup&) = delete;
    ConsoleSetup& operator=(const ConsoleSetup&) = delete;

private:
    unsigned codePage_ = 0;  // the console's before, 0 when left as it was
    unsigned long outMode_ = 0, errMode_ = 0;
    bool outChanged_ = false, errChanged_ = false;
};

}  // namespace cli
