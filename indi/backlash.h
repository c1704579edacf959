// Backlash done in the driver: a move against the direction of the last
// approach overshoots its target by the backlash and comes back, so that
// every move ends approaching from the same side.
#pragma once

#include <cstdint>
#include <optional>

#include "travel.h"

namespace nbindi {

enum class Approach { Unknown, Inward, Outward };

struct MovePlan {
    std::int32_t first;                 // where the focuser goes first
    std::optional<std::int32_t> then;   // and then, when it overshot
    Approach approach;                  // the direction it finally arrives in
};

MovePlan planMove(std::int32_t from, std::int32_t to, Approach lastApproach, std::int32_t backlash,
                  const nbclient::Travel& travel);

}  // namespace nbindi
