// Protocol generation, from the protocol version a focuser object stored
// when it was built. Version 0 means the focuser reported none.
#pragma once

#include <cstdint>

namespace nbf {

enum class Generation { None, One, Two };

// The last protocol version (16.0.3) that speaks generation 1.
constexpr std::uint32_t kLastGenerationOneVersion = 0x10000300u;

constexpr Generation generationOf(std::uint32_t protocolVersion) noexcept {
    if (protocolVersion == 0) return Generation::None;
    return protocolVersion > kLastGenerationOneVersion ? Generation::Two : Generation::One;
}

}  // namespace nbf
