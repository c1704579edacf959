/*
 * Drops messages above the current level before any formatting, then builds prefix and message in
 * one stack buffer and passes the finished line to debugOutput. LogError and LogInfo share
 * writeLine and differ only in their threshold.
 */
#include "frame/log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace nbf {

std::atomic<std::int32_t> logLevel{2};

namespace {

constexpr std::int32_t kErrorThreshold = 1;
constexpr std::int32_t kInfoThreshold = 2;

__attribute__((format(printf, 2, 0))) void writeLine(const char* function, const char* format, va_list args) noexcept {
    char line[kLogLineSize];
    int prefix = std::snprintf(line, sizeof line, "NBFocuser:%s() ", function);
    if (prefix < 0) return;
    // snprintf returns the length it wanted, not what fitted. Clamping to 1023 keeps line + prefix
    // inside the buffer and leaves vsnprintf one byte for the terminator.
    if (static_cast<std::size_t>(prefix) >= sizeof line) prefix = sizeof line - 1;
    std::vsnprintf(line + prefix, sizeof line - static_cast<std::size_t>(prefix), format, args);
    platform::debugOutput(line);
}

}  // namespace

void LogError(const char* function, const char* format, ...) noexcept {
    if (logLevel.load(std::memory_order_relaxed) < kErrorThreshold) return;
    va_list args;
    va_start(args, format);
    writeLine(function, format, args);
    va_end(args);
}

void LogInfo(const char* function, const char* format, ...) noexcept {
    if (logLevel.load(std::memory_order_relaxed) < kInfoThreshold) return;
    va_list args;
    va_start(args, format);
    writeLine(function, format, args);
    va_end(args);
}

}  // namespace nbf
