// Request and reply frames: code, payload length, payload. A frame rides in
// a 65-byte output report behind report id 0; the input report arrives
// without its report id, so its byte 0 is the reply code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nbf {

constexpr std::size_t kFrameSize = 64;                    // code + length + payload
constexpr std::size_t kFrameHeaderSize = 2;
constexpr std::size_t kMaxPayload = kFrameSize - kFrameHeaderSize;  // 62
constexpr std::size_t kReportSize = kFrameSize + 1;       // report id + frame
constexpr std::size_t kTextFieldSize = 32;                // model, serial and names on the wire

struct Frame {
    std::uint8_t code = 0;
    std::uint8_t length = 0;
    std::array<std::uint8_t, kMaxPayload> payload{};

    // A request or expected reply with the given code and payload length,
    // payload zeroed.
    static Frame make(std::uint8_t code, std::uint8_t length) noexcept {
        Frame f;
        f.code = code;
        f.length = length;
        return f;
    }
    std::uint8_t* data() noexcept { return payload.data(); }
    const std::uint8_t* data() const noexcept { return payload.data(); }
};
static_assert(sizeof(Frame) == kFrameSize, "a frame fills a report");

}  // namespace nbf
