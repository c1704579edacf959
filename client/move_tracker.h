// Whether a move under way has arrived, stopped short or stalled, judged
// from status readings. A focuser may report its moving flag a little after
// it took the command, so a reading that is idle away from the target only
// counts as "stopped short" once the start window has passed; the window is
// a time, so a short polling period does not shorten it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "status_map.h"

namespace nbclient {

class MoveTracker {
public:
    using Clock = std::chrono::steady_clock;

    enum class Outcome { None, Arrived, StoppedShort, Stalled };

    struct Rules {
        std::chrono::milliseconds startWindow{1000};
        std::int32_t tolerance = 0;  // steps from the target that still count as arrived
    };

    MoveTracker() = default;
    explicit MoveTracker(Rules rules) : rules_(rules) {}

    // A move to target was accepted at now; it replaces any move followed.
    void start(std::int32_t target, Clock::time_point now = Clock::now());
    // Forgets the move (a stop, a loss): no outcome is reported for it.
    void cancel() { target_.reset(); }
    bool active() const { return target_.has_value(); }
    std::int32_t target() const { return target_.value_or(0); }

    // The move's outcome, once: None while it is under way or when none is
    // followed. Arrived when idle within the tolerance of the target; else
    // Stalled when the reading says so; else StoppedShort when idle after
    // the start window.
    Outcome update(const Reading& reading, Clock::time_point now = Clock::now());

    // The stall flag when it differs from the last one given here (the
    // first reading's always), nothing otherwise: a stall is reported once.
    std::optional<bool> stallChange(const Reading& reading);
    // The next reading's stall flag is reported again (after a reattach).
    void forgetStall() { lastStalled_.reset(); }

private:
    Rules rules_;
    std::optional<std::int32_t> target_;
    Clock::time_point startedAt_{};
    std::optional<bool> lastStalled_;
};

}  // namespace nbclient
