// The travel limit: the library reports none, so it is a setting of the
// front end's, from 0 to maxPosition.
#pragma once

#include <algorithm>
#include <cstdint>

#ifndef NBFOCUSER_DEFAULT_MAX_POSITION
#define NBFOCUSER_DEFAULT_MAX_POSITION 100000
#endif

namespace nbclient {

struct Travel {
    std::int32_t maxPosition = NBFOCUSER_DEFAULT_MAX_POSITION;

    bool contains(std::int64_t position) const { return position >= 0 && position <= maxPosition; }
    std::int32_t clamp(std::int64_t position) const {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(position, 0, maxPosition));
    }
};

// from + distance, for a relative move. Both are bounded first, so the sum
// neither overflows nor wraps round to the other end of the travel; the
// front end then refuses (INDI) or clamps (Alpaca) what lies outside.
constexpr std::int64_t relativeTarget(std::int64_t from, std::int64_t distance) {
    constexpr std::int64_t kBound = std::int64_t{1} << 40;
    return std::clamp<std::int64_t>(from, -kBound, kBound) + std::clamp<std::int64_t>(distance, -kBound, kBound);
}

// A limit a user may set: at least 1.
constexpr bool validMaxPosition(std::int64_t value) { return value >= 1 && value <= INT32_MAX; }

}  // namespace nbclient
