// The request payloads of the motion commands that carry an argument.
// Multi-byte values are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nbf {

// CMD_MOVE: a direction byte, then the distance's 32-bit magnitude.
constexpr std::size_t kMoveDirectionOffset = 0;
constexpr std::size_t kMoveMagnitudeOffset = 1;
constexpr std::uint8_t kMoveOutward = 1;  // distance zero or more
constexpr std::uint8_t kMoveInward = 0;

// CMD_MOVE_TO and CMD_SYNC_POSITION carry one 32-bit position.
constexpr std::size_t kPositionOffset = 0;

}  // namespace nbf
