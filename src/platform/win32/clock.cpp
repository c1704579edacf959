#include <atomic>
#include <windows.h>

#include "platform/platform.h"

namespace nbf::platform {
namespace {
std::atomic<SleepHook> sleepHook{nullptr};
}

// GetTickCount is the system's own 32-bit millisecond count, wrapping after
// 49.7 days, exactly what a focuser is handed at open.
std::uint32_t tickCount() noexcept { return static_cast<std::uint32_t>(GetTickCount()); }

void sleepMs(unsigned ms) noexcept {
    if (SleepHook hook = sleepHook.load(std::memory_order_acquire)) {
        hook(ms);
        return;
    }
    Sleep(ms);
}

void setSleepHook(SleepHook hook) noexcept { sleepHook.store(hook, std::memory_order_release); }

}  // namespace nbf::platform
