#include <atomic>
#include <syslog.h>

#include "platform/platform.h"

namespace nbf::platform {
namespace {
std::atomic<LogSink> logSink{nullptr};
}

void debugOutput(const char* line) noexcept {
    if (LogSink sink = logSink.load(std::memory_order_acquire)) {
        sink(line);
        return;
    }
    syslog(LOG_DEBUG, "%s", line);
}

void setLogSink(LogSink sink) noexcept { logSink.store(sink, std::memory_order_release); }

}  // namespace nbf::platform
