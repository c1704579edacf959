// Ctrl-C during `status --watch`: ends the watch instead of the process, so
// the terminal can be put back as it was.
#pragma once

#include <csignal>

namespace cli {

class InterruptWatch {
public:
    InterruptWatch();   // catches SIGINT from now on
    ~InterruptWatch();  // and hands it back to what was there before
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    static bool interrupted();
    // Sleeps ms milliseconds, or until SIGINT arrives.
    static void sleepMs(unsigned ms);

private:
    struct sigaction previous_;
};

}  // namespace cli
