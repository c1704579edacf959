#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/platform.h"

namespace nbf::platform {
namespace {
std::atomic<SleepHook> sleepHook{nullptr};
}

std::uint32_t tickCount() noexcept {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

void sleepMs(unsigned ms) noexcept {
    if (SleepHook hook = sleepHook.load(std::memory_order_acquire)) {
        hook(ms);
        return;
    }
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void setSleepHook(SleepHook hook) noexcept { sleepHook.store(hook, std::memory_order_release); }

}  // namespace nbf::platform
