// Built with -ffp-contract=off: the thermistor result depends on each step's
// own rounding, and a fused multiply-add or a wider evaluation moves some
// readings by one hundredth (2120, 3454 and 4013 are such readings).
#include "commands/temperature.h"

#include <cfloat>
#include <cmath>

namespace nbf {
namespace {

static_assert(FLT_EVAL_METHOD == 0, "float and double steps must round to their own precision");

constexpr std::int32_t kFullScale = 4095;
constexpr std::int32_t kLowestReading = 1;
constexpr std::int32_t kHighestReading = kFullScale - 1;

// The firmware's constants are single precision; the logarithm and the
// kelvin steps run in double precision on their widened values.
constexpr double kBeta = 3380.0;
constexpr double kBetaOverReference = static_cast<double>(3380.0f / 298.15f);
constexpr double kZeroCelsius = static_cast<double>(273.15f);
static_assert(kBetaOverReference == 11.336575508117676, "3380 / 298.15 at single precision");
static_assert(kZeroCelsius == 273.1499938964844, "273.15 at single precision");

constexpr float kHalfHundredth = 0.005f;
constexpr float kHundredths = 100.0f;

// Sixteenths of a degree to hundredths: s * 6.25, halves away from zero.
constexpr std::int32_t kSixteenthInTenThousandths = 625;
constexpr std::int32_t kHalfHundredthInTenThousandths = 50;
constexpr std::int32_t kTenThousandthsPerHundredth = 100;

}  // namespace

std::int32_t ThermistorToTemperature(std::int32_t reading) noexcept {
    const std::int32_t r = reading < kLowestReading    ? kLowestReading
                           : reading > kHighestReading ? kHighestReading
                                                       : reading;
    const float ratio = static_cast<float>(kFullScale - r) / static_cast<float>(r);
    const double kelvin = kBeta / (std::log(static_cast<double>(ratio)) + kBetaOverReference);
    const float celsius = static_cast<float>(kelvin - kZeroCelsius);
    const float rounded = celsius >= 0.0f ? celsius + kHalfHundredth : celsius + -kHalfHundredth;
    return static_cast<std::int32_t>(rounded * kHundredths);
}

std::int32_t SensorToTemperature(std::uint32_t value) noexcept {
    if (value == kNoSensorReading) return INT32_MIN;
    const std::int32_t sixteenths = static_cast<std::int16_t>(value & 0xFFFFu);
    const std::int32_t scaled = sixteenths * kSixteenthInTenThousandths;
    // Integer division truncates toward zero, so adding half a unit away
    // from zero first rounds halves away from zero; s * 6.25 is exact here.
    return (scaled + (scaled < 0 ? -kHalfHundredthInTenThousandths : kHalfHundredthInTenThousandths)) /
           kTenThousandthsPerHundredth;
}

}  // namespace nbf
