/*
 * Supplies milliseconds since boot, time spent suspended included, and a sleep that outlasts
 * signals.
 */
#include <cerrno>
#include <ctime>

#include "platform/platform.h"

namespace nbf::platform {

std::uint32_t tickCount() noexcept {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

void systemSleep(unsigned ms) noexcept {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep leaves the remainder in left, so the retry sleeps only that.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace nbf::platform
