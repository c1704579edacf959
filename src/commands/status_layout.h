// The status reply of both generations and its decoder. Generation 2's
// reply starts with generation 1's fourteen bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "NBFocuser.h"
#include "commands/catalogue.h"
#include "device/generation.h"

namespace nbf {

// Payload offsets. Multi-byte values are big-endian.
constexpr std::size_t kStatusThermistorOffset = 0;  // 32-bit converter reading
constexpr std::size_t kStatusSensorOffset = 4;      // 32-bit sensor word
constexpr std::size_t kStatusByte8Offset = 8;
constexpr std::size_t kStatusByte9Offset = 9;
constexpr std::size_t kStatusInt10Offset = 10;
constexpr std::size_t kStatusByte14Offset = 14;     // generation 2 from here on
constexpr std::size_t kStatusByte15Offset = 15;
constexpr std::size_t kStatusShort16Offset = 16;
constexpr std::size_t kStatusShort18Offset = 18;
constexpr std::size_t kStatusSecondThermistorOffset = 37;  // 16-bit converter reading
constexpr std::size_t kStatusByte39Offset = 39;
// Bytes 20-36 of generation 2 carry nothing the library reads.

// The bytes each generation's decoder reads.
constexpr std::size_t kStatusV1Extent = kStatusInt10Offset + 4;
constexpr std::size_t kStatusV2Extent = kStatusByte39Offset + 1;
static_assert(command(CMD_GET_STATUS_V1).replyLength >= kStatusV1Extent);
static_assert(command(CMD_GET_STATUS_V2).replyLength >= kStatusV2Extent);

// The status query of a generation (One or Two).
constexpr CommandCode statusCommand(Generation generation) noexcept {
    return generation == Generation::Two ? CMD_GET_STATUS_V2 : CMD_GET_STATUS_V1;
}

// Fills every field of out from a reply payload of the generation (fields
// the generation does not report become 0). False, with out untouched, when
// length is too short for the generation or the generation is None.
bool decodeStatus(const std::uint8_t* payload, std::size_t length, Generation generation,
                  NBFocuserStatus& out) noexcept;

}  // namespace nbf
