// USB full-speed timing for the simulated bus: the bus runs in 1 ms frames,
// and each interrupt report, host to device or back, takes one frame of its
// own. A report finishes at the end of its frame, an absolute deadline on
// CLOCK_MONOTONIC, so the wake-up slack of one sleep does not push the frames
// after it: a host that answers within the frame it woke in loses nothing.
#pragma once

#include <cstdint>

namespace nbsim {

class UsbFrameClock {
public:
    static constexpr std::int64_t kFrameNs = 1'000'000;

    // Frame 0 starts at nowNs.
    void start(std::int64_t nowNs) noexcept;

    // An output report written at nowNs takes the first frame from then on
    // that carries no other output report; returns when that frame ends.
    std::int64_t sendOutDeadlineNs(std::int64_t nowNs) noexcept;
    // An input report read at nowNs: the device sends it in the first free
    // frame after the one that carried the last output report (its request);
    // returns when that frame ends.
    std::int64_t receiveInDeadlineNs(std::int64_t nowNs) noexcept;

private:
    std::int64_t frameOf(std::int64_t nowNs) const noexcept { return (nowNs - epochNs_) / kFrameNs; }
    std::int64_t endOf(std::int64_t frame) const noexcept { return epochNs_ + (frame + 1) * kFrameNs; }

    std::int64_t epochNs_ = 0;
    std::int64_t nextOutFrame_ = 0;
    std::int64_t nextInFrame_ = 0;
    std::int64_t lastOutFrame_ = -1;
};

// CLOCK_MONOTONIC in nanoseconds, and an absolute sleep on it (TIMER_ABSTIME).
std::int64_t monotonicNs() noexcept;
void sleepUntilNs(std::int64_t deadlineNs) noexcept;

}  // namespace nbsim
