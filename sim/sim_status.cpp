// Status: motion state and converter readings in the generation the
// firmware speaks (sim/README.md lists what each value carries).
#include "commands/catalogue.h"
#include "commands/status_layout.h"
#include "commands/temperature.h"
#include "device/byte_order.h"
#include "device/generation.h"
#include "sim_focuser.h"

namespace nbsim {

using namespace nbf;

std::optional<Frame> SimFocuser::answerStatus(const Frame& request) {
    const Generation speaks = generationOf(protocolVersion);
    const bool second = request.code == CMD_GET_STATUS_V2;
    // A focuser speaks one generation only: asked for the other generation's status it stays
    // silent rather than reporting an error.
    if (speaks != (second ? Generation::Two : Generation::One)) return std::nullopt;

    Frame reply = replyFrame(static_cast<CommandCode>(request.code));
    std::uint8_t* p = reply.data();
    putBe32(p + kStatusThermistorOffset, static_cast<std::uint32_t>(thermistorReading));
    // The 16-bit pattern is widened with zeros, not with the sign: -16 sixteenths, or -1 degree,
    // goes out as 0x0000FFF0.
    putBe32(p + kStatusSensorOffset, sensorPresent ? static_cast<std::uint16_t>(sensorSixteenths) : kNoSensorReading);
    // Current as of this request, because answer() ran updateMotion() before coming here.
    p[kStatusByte8Offset] = moving ? 1 : 0;
    p[kStatusByte9Offset] = stalled ? 1 : 0;
    putBe32(p + kStatusInt10Offset, static_cast<std::uint32_t>(position));
    if (second) {
        p[kStatusByte14Offset] = outward ? 1 : 0;
        // The field has 16 bits, so kStepsPerSecond must not exceed 65535.
        putBe16(p + kStatusShort16Offset, static_cast<std::uint16_t>(kStepsPerSecond));
        putBe16(p + kStatusSecondThermistorOffset, secondThermistorReading);
    }
    return reply;
}

}  // namespace nbsim
