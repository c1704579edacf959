// Byte-order helpers for wire payloads: big-endian on the wire protocol,
// little-endian for the tick count and the firmware package header.
#pragma once

#include <cstdint>

namespace nbf {

inline std::uint16_t getBe16(const std::uint8_t* p) noexcept {
    // The bytes promote to int before the shift, so nothing is lost: 0x12, 0x34 gives 0x1234.
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t getBe32(const std::uint8_t* p) noexcept {
    // Each shifted byte is widened to unsigned 32 bits first; as a promoted int, a top byte of
    // 0x80 or more would not fit after the shift by 24.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline std::uint32_t getLe32(const std::uint8_t* p) noexcept {
    // Built by shifts, so the result does not depend on the host's byte order and p needs no
    // alignment.
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}
inline void putBe16(std::uint8_t* p, std::uint16_t v) noexcept {
    // The cast keeps the low eight bits of the shifted value.
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline void putBe32(std::uint8_t* p, std::uint32_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}
inline void putLe32(std::uint8_t* p, std::uint32_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace nbf
