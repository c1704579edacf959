/*
 * The SIGINT handler does nothing but set a flag, which interrupted() and sleepMs() poll; the
 * constructor clears it and saves the earlier signal action for the destructor to restore.
 */
#include "interrupt.h"

#include <cerrno>
#include <csignal>
#include <ctime>

namespace cli {
namespace {

volatile std::sig_atomic_t gotInterrupt = 0;
struct sigaction previous;

void onInterrupt(int) { gotInterrupt = 1; }

}  // namespace

InterruptWatch::InterruptWatch() {
    gotInterrupt = 0;
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the sleep below must wake up
    sigaction(SIGINT, &action, &previous);
}

InterruptWatch::~InterruptWatch() { sigaction(SIGINT, &previous, nullptr); }

bool InterruptWatch::interrupted() { return gotInterrupt != 0; }

void InterruptWatch::sleepMs(unsigned ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep leaves the unslept time in left, so after some other signal the loop sleeps only
    // the rest.
    while (!interrupted() && nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace cli
