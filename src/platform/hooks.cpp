// The hooks tests and tools install in place of the system's sleep and
// debug channel, the same on every system.
#include <atomic>

#include "platform/platform.h"

namespace nbf::platform {
namespace {
std::atomic<SleepHook> sleepHook{nullptr};
std::atomic<LogSink> logSink{nullptr};
}  // namespace

void sleepMs(unsigned ms) noexcept {
    if (SleepHook hook = sleepHook.load(std::memory_order_acquire)) {
        hook(ms);
        return;
    }
    systemSleep(ms);
}

void setSleepHook(SleepHook hook) noexcept { sleepHook.store(hook, std::memory_order_release); }

void debugOutput(const char* line) noexcept {
    if (LogSink sink = logSink.load(std::memory_order_acquire)) {
        sink(line);
        return;
    }
    systemDebugOutput(line);
}

void setLogSink(LogSink sink) noexcept { logSink.store(sink, std::memory_order_release); }

}  // namespace nbf::platform
