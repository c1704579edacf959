// Protocol generation, from the protocol version a focuser object stored
// when it was built. Version 0 means the focuser reported none.
#pragma once

#include <cstdint>

#include "NBFocuser.h"

namespace nbf {

enum class Generation { None, One, Two };

// The last protocol version (16.0.3) that speaks generation 1.
constexpr std::uint32_t kLastGenerationOneVersion = NBFOCUSER_LAST_GENERATION1_PROTOCOL;

// The public header's rule, as the library's own type.
constexpr Generation generationOf(std::uint32_t protocolVersion) noexcept {
    switch (NBFOCUSER_GENERATION_OF(protocolVersion)) {
        case 0: return Generation::None;
        case 1: return Generation::One;
        default: return Generation::Two;
    }
}

}  // namespace nbf
