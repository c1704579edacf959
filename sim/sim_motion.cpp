// Motion: a position that runs towards its target at a fixed speed in
// simulated time.
#include <algorithm>

#include "commands/catalogue.h"
#include "commands/motion_layout.h"
#include "device/byte_order.h"
#include "sim_focuser.h"

namespace nbsim {

using namespace nbf;

namespace {
constexpr std::uint8_t kAccepted = 0;
constexpr std::uint8_t kRefused = 1;

std::int32_t clampToPosition(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}
}  // namespace

// Works the position out afresh from moveOrigin and the elapsed time, so frequent calls add up no
// rounding error. A move from 500 to 200 that starts at 1000 ms stands at 380 at 1120 ms and ends
// at 1300 ms. While moving, nowMs must not lie before moveStartMs, or the unsigned difference
// would wrap.
void SimFocuser::updateMotion(std::uint64_t nowMs) {
    if (startPending && nowMs >= moveStartMs) {
        startPending = false;
        moving = true;
    }
    if (!moving) return;
    const std::int64_t distance = std::int64_t{target} - moveOrigin;
    const std::int64_t steps = static_cast<std::int64_t>(nowMs - moveStartMs) * kStepsPerSecond / 1000;
    if (steps >= (distance < 0 ? -distance : distance)) {
        position = target;
        moving = false;
    } else {
        position = clampToPosition(moveOrigin + (distance < 0 ? -steps : steps));
    }
}

void SimFocuser::stall(std::uint64_t nowMs) {
    // Brings position up to nowMs first, since halt() freezes whatever position holds.
    updateMotion(nowMs);
    halt();
    stalled = true;
}

void SimFocuser::halt() {
    moving = false;
    startPending = false;
    target = position;
}

// Measures from position as it stands, so updateMotion must have run for nowMs first. With
// startDelayMs at 300, a move taken at 1000 ms stays pending until 1300 ms and counts its steps
// from then. A move to the current position starts nothing and keeps outward.
void SimFocuser::startMove(std::int64_t to, std::uint64_t nowMs) {
    target = clampToPosition(to);
    moveOrigin = position;
    moveStartMs = nowMs + startDelayMs;
    startPending = startDelayMs > 0 && target != position;
    moving = !startPending && target != position;
    if (target != position) outward = target > position;
}

// A move or sync arriving during a move replaces it.
std::optional<Frame> SimFocuser::answerMotion(const Frame& request, std::uint64_t nowMs) {
    const std::uint8_t* payload = request.data();
    std::uint8_t status = kAccepted;
    switch (request.code) {
        case CMD_MOVE: {
            const std::uint8_t direction = payload[kMoveDirectionOffset];
            // Held in 64 bits so that adding it to position, or subtracting it, cannot overflow;
            // startMove then clamps the target to the 32-bit range.
            const std::int64_t magnitude = getBe32(payload + kMoveMagnitudeOffset);
            if (stalled || (direction != kMoveInward && direction != kMoveOutward))
                status = kRefused;
            else
                startMove(std::int64_t{position} + (direction == kMoveOutward ? magnitude : -magnitude), nowMs);
            break;
        }
        case CMD_MOVE_TO:
            if (stalled)
                status = kRefused;
            else
                startMove(static_cast<std::int32_t>(getBe32(payload + kPositionOffset)), nowMs);
            break;
        case CMD_STOP_MOVE:
            halt();
            break;
        case CMD_SYNC_POSITION:
            position = static_cast<std::int32_t>(getBe32(payload + kPositionOffset));
            // Must follow the new position: halt() copies it into target, which ends any move
            // there.
            halt();
            break;
        case CMD_SET_ZERO_POSITION:
            position = 0;
            halt();
            break;
        case CMD_CLEAR_STALL:
            stalled = false;
            break;
        default:
            return std::nullopt;
    }
    return statusReply(request.code, status);
}

}  // namespace nbsim
