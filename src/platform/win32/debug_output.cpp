#include <atomic>
#include <windows.h>

#include "platform/platform.h"

namespace nbf::platform {
namespace {
std::atomic<LogSink> logSink{nullptr};
}

// To an attached debugger or a viewer such as DebugView.
void debugOutput(const char* line) noexcept {
    if (LogSink sink = logSink.load(std::memory_order_acquire)) {
        sink(line);
        return;
    }
    OutputDebugStringA(line);
}

void setLogSink(LogSink sink) noexcept { logSink.store(sink, std::memory_order_release); }

}  // namespace nbf::platform
