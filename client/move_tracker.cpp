#include "move_tracker.h"

#include <cstdlib>

namespace nbclient {

void MoveTracker::start(std::int32_t target, Clock::time_point now) {
    target_ = target;
    startedAt_ = now;
}

MoveTracker::Outcome MoveTracker::update(const Reading& reading, Clock::time_point now) {
    if (!target_ || reading.moving) return Outcome::None;
    Outcome outcome;
    if (std::llabs(std::int64_t{reading.position} - *target_) <= rules_.tolerance)
        outcome = Outcome::Arrived;
    else if (reading.stalled)
        outcome = Outcome::Stalled;
    else if (now - startedAt_ >= rules_.startWindow)
        outcome = Outcome::StoppedShort;
    else
        return Outcome::None;  // not begun yet, as far as the flag tells
    target_.reset();
    return outcome;
}

std::optional<bool> MoveTracker::stallChange(const Reading& reading) {
    if (lastStalled_ == reading.stalled) return std::nullopt;
    lastStalled_ = reading.stalled;
    return reading.stalled;
}

}  // namespace nbclient
