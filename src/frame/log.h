// The diagnostic log: one line per call, "NBFocuser:<function>() <message>",
// at most 1023 characters, built on the caller's stack without allocation.
#pragma once

#include <atomic>
#include <cstdint>

namespace nbf {

// 0 nothing, 1 errors, 2 and 3 errors and information. Read without the
// registry lock, hence atomic; relaxed order is enough for a single value.
extern std::atomic<std::int32_t> logLevel;

constexpr std::size_t kLogLineSize = 1024;

// function: the reporting function's name as a literal (it is part of the
// line's interface); format ends in its own "\n".
void LogError(const char* function, const char* format, ...) noexcept
    __attribute__((format(printf, 2, 3)));
void LogInfo(const char* function, const char* format, ...) noexcept
    __attribute__((format(printf, 2, 3)));

}  // namespace nbf
