/*
 * Books reports into numbered frames, one cursor per direction, and returns each frame's end as a
 * time that sleepUntilNs can take if start was given monotonicNs time.
 */
#include "usb_frame_clock.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace nbsim {

void UsbFrameClock::start(std::int64_t nowNs) noexcept {
    epochNs_ = nowNs;
    nextOutFrame_ = 0;
    nextInFrame_ = 0;
    // Minus one lets an input report read before any output take frame 0.
    lastOutFrame_ = -1;
}

std::int64_t UsbFrameClock::sendOutDeadlineNs(std::int64_t nowNs) noexcept {
    // Two writes 0.2 ms after the epoch get frames 0 and 1, ending at 1 and 2 ms.
    const std::int64_t frame = std::max(frameOf(nowNs), nextOutFrame_);
    nextOutFrame_ = frame + 1;
    lastOutFrame_ = frame;
    return endOf(frame);
}

std::int64_t UsbFrameClock::receiveInDeadlineNs(std::int64_t nowNs) noexcept {
    // After a request in frame 1, even a read at 0.3 ms waits for frame 2.
    const std::int64_t frame = std::max({frameOf(nowNs), nextInFrame_, lastOutFrame_ + 1});
    nextInFrame_ = frame + 1;
    return endOf(frame);
}

std::int64_t monotonicNs() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void sleepUntilNs(std::int64_t deadlineNs) noexcept {
    timespec at{};
    at.tv_sec = static_cast<time_t>(deadlineNs / 1'000'000'000);
    at.tv_nsec = static_cast<long>(deadlineNs % 1'000'000'000);
    // clock_nanosleep returns the error instead of setting errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

}  // namespace nbsim
