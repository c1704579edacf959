/*
 * Decodes the fields both generations share, then generation 2's extra ones, into a local record
 * that reaches the caller only once complete.
 */
#include "commands/status_layout.h"

#include "commands/temperature.h"
#include "device/byte_order.h"

namespace nbf {

bool decodeStatus(const std::uint8_t* payload, std::size_t length, Generation generation,
                  NBFocuserStatus& out) noexcept {
    if (generation == Generation::None) return false;
    const bool second = generation == Generation::Two;
    // Needs 14 or 40 bytes, which covers every fixed offset read below.
    if (length < (second ? kStatusV2Extent : kStatusV1Extent)) return false;

    NBFocuserStatus status{};
    // The whole word is passed because the no-reading marker is compared on 32 bits; otherwise the
    // low 16 count, so 400 sixteenths give 2500.
    status.sensorTemperature = SensorToTemperature(getBe32(payload + kStatusSensorOffset));
    // All 32 bits, read as signed: a negative reading clamps low.
    status.thermistorTemperature =
        ThermistorToTemperature(static_cast<std::int32_t>(getBe32(payload + kStatusThermistorOffset)));
    status.statusByte8 = payload[kStatusByte8Offset];
    status.statusInt10 = getBe32(payload + kStatusInt10Offset);
    status.statusByte9 = payload[kStatusByte9Offset];
    if (second) {
        status.statusByte14 = payload[kStatusByte14Offset];
        status.statusByte15 = payload[kStatusByte15Offset];
        status.statusShort16 = getBe16(payload + kStatusShort16Offset);
        status.statusShort18 = getBe16(payload + kStatusShort18Offset);
        // The conversion clamps to 1..4094, so 0 cannot divide by zero and 4095 cannot reach the
        // logarithm of zero.
        status.secondThermistorTemperature = ThermistorToTemperature(getBe16(payload + kStatusSecondThermistorOffset));
        status.statusByte39 = payload[kStatusByte39Offset];
    }
    out = status;
    return true;
}

}  // namespace nbf
