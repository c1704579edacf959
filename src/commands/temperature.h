// Temperature conversions of the status record: converter readings to
// hundredths of a degree Celsius. Pure; every input gives a finite result.
#pragma once

#include <cstdint>

namespace nbf {

// The marker a focuser sends, and the caller receives, for "no sensor reading".
constexpr std::uint32_t kNoSensorReading = 0x80000000u;

// A 12-bit reading of the thermistor divider (Beta 3380, 25 degrees
// reference), clamped to 1..4094: -10117 to 84632.
std::int32_t ThermistorToTemperature(std::int32_t reading) noexcept;

// The sensor word: its low 16 bits are signed sixteenths of a degree, the
// upper half is ignored; kNoSensorReading passes through as INT32_MIN.
std::int32_t SensorToTemperature(std::uint32_t value) noexcept;

}  // namespace nbf
