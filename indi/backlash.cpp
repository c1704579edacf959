/*
 * Splits a move into its legs: a single one, unless it reverses a known approach with backlash set
 * and travel left to overshoot.
 */
#include "backlash.h"

namespace nbindi {

MovePlan planMove(std::int32_t from, std::int32_t to, Approach lastApproach, std::int32_t backlash,
                  const nbclient::Travel& travel) {
    if (to == from) return MovePlan{to, std::nullopt, lastApproach};
    const Approach direction = to > from ? Approach::Outward : Approach::Inward;
    if (backlash <= 0 || lastApproach == Approach::Unknown || direction == lastApproach)
        return MovePlan{to, std::nullopt, direction};
    // Summed in 64 bits, since to + backlash can pass INT32_MAX.
    const std::int64_t past =
        direction == Approach::Outward ? std::int64_t{to} + backlash : std::int64_t{to} - backlash;
    const std::int32_t overshoot = travel.clamp(past);
    if (overshoot == to) return MovePlan{to, std::nullopt, direction};
    // From 100 to 50 after Outward, backlash 20: first 30, then 50, arriving Outward.
    return MovePlan{overshoot, to, lastApproach};
}

}  // namespace nbindi
