// Status: motion state and converter readings in the generation the
// firmware speaks (sim/README.md lists what each value carries).
#include "commands/catalogue.h"
#include "device/byte_order.h"
#include "device/generation.h"
#include "sim_focuser.h"

namespace nbsim {

using namespace nbf;

namespace {
constexpr std::uint32_t kNoReading = 0x80000000u;
// Reply offsets; generation 2 adds those from 14 on.
constexpr std::size_t kThermistorAt = 0;
constexpr std::size_t kSensorAt = 4;
constexpr std::size_t kMovingAt = 8;
constexpr std::size_t kStalledAt = 9;
constexpr std::size_t kPositionAt = 10;
constexpr std::size_t kDirectionAt = 14;
constexpr std::size_t kSpeedAt = 16;
constexpr std::size_t kSecondThermistorAt = 37;
}  // namespace

std::optional<Frame> SimFocuser::answerStatus(const Frame& request) {
    const Generation speaks = generationOf(protocolVersion);
    const bool second = request.code == CMD_GET_STATUS_V2;
    if (speaks != (second ? Generation::Two : Generation::One)) return std::nullopt;

    Frame reply = replyFrame(static_cast<CommandCode>(request.code));
    std::uint8_t* p = reply.data();
    putBe32(p + kThermistorAt, static_cast<std::uint32_t>(thermistorReading));
    putBe32(p + kSensorAt, sensorPresent ? static_cast<std::uint16_t>(sensorSixteenths) : kNoReading);
    p[kMovingAt] = moving ? 1 : 0;
    p[kStalledAt] = stalled ? 1 : 0;
    putBe32(p + kPositionAt, static_cast<std::uint32_t>(position));
    if (second) {
        p[kDirectionAt] = outward ? 1 : 0;
        putBe16(p + kSpeedAt, static_cast<std::uint16_t>(kStepsPerSecond));
        putBe16(p + kSecondThermistorAt, secondThermistorReading);
    }
    return reply;
}

}  // namespace nbsim
