// The configuration payload of each generation: one table per generation,
// read by both the decoder and the encoder, so that the read reply and the
// write request agree byte for byte. Generation 2's first 18 bytes are
// generation 1's layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "NBFocuser.h"
#include "commands/catalogue.h"
#include "device/generation.h"

namespace nbf {

enum class ConfigWidth : std::uint8_t {
    Word,  // 32 bits, big-endian, the bit pattern unchanged both ways
    Byte,  // widened without sign on read; low 8 bits on write
};

struct ConfigField {
    std::int32_t NBFocuserConfig::*member;
    std::size_t offset;
    ConfigWidth width;
};

inline constexpr ConfigField kConfigFieldsV1[] = {
    {&NBFocuserConfig::configInt0, 0, ConfigWidth::Word},
    {&NBFocuserConfig::configInt4, 4, ConfigWidth::Word},
    {&NBFocuserConfig::configInt8, 8, ConfigWidth::Word},
    {&NBFocuserConfig::configByte12, 12, ConfigWidth::Byte},
    {&NBFocuserConfig::configByte13, 13, ConfigWidth::Byte},
    {&NBFocuserConfig::configByte14, 14, ConfigWidth::Byte},
    {&NBFocuserConfig::configByte15, 15, ConfigWidth::Byte},
    {&NBFocuserConfig::configByte16, 16, ConfigWidth::Byte},
    {&NBFocuserConfig::configByte17, 17, ConfigWidth::Byte},
};

// Bytes 25-39 are sent as zero and ignored in a reply.
inline constexpr ConfigField kConfigFieldsV2[] = {
    {&NBFocuserConfig::configInt0, 0, ConfigWidth::Word},
    {&NBFocuserConfig::configInt4, 4, ConfigWidth::Word},
    {&NBFocuserConfig::configInt8, 8, ConfigWidth::Word},
    {&NBFocuserConfig::configByte12, 12, ConfigWidth::Byte},
    {&NBFocuserConfig::configByte13, 13, ConfigWidth::Byte},
    {&NBFocuserConfig::configByte14, 14, ConfigWidth::Byte},
    {&NBFocuserConfig::configByte15, 15, ConfigWidth::Byte},
    {&NBFocuserConfig::configByte16, 16, ConfigWidth::Byte},
    {&NBFocuserConfig::configByte17, 17, ConfigWidth::Byte},
    {&NBFocuserConfig::configByte18, 18, ConfigWidth::Byte},
    {&NBFocuserConfig::configInt19, 19, ConfigWidth::Word},  // odd offset, right behind byte 18
    {&NBFocuserConfig::configByte23, 23, ConfigWidth::Byte},
    {&NBFocuserConfig::configByte24, 24, ConfigWidth::Byte},
};

struct ConfigLayout {
    CommandCode readCode;
    CommandCode writeCode;
    const ConfigField* fields;
    std::size_t count;
};

inline constexpr ConfigLayout kConfigLayoutV1 = {CMD_GET_CONFIG_V1, CMD_SET_CONFIG_V1, kConfigFieldsV1,
                                                 sizeof kConfigFieldsV1 / sizeof kConfigFieldsV1[0]};
inline constexpr ConfigLayout kConfigLayoutV2 = {CMD_GET_CONFIG_V2, CMD_SET_CONFIG_V2, kConfigFieldsV2,
                                                 sizeof kConfigFieldsV2 / sizeof kConfigFieldsV2[0]};

// The layout of a generation (One or Two).
constexpr const ConfigLayout& configLayout(Generation generation) noexcept {
    return generation == Generation::Two ? kConfigLayoutV2 : kConfigLayoutV1;
}

constexpr std::size_t widthOf(ConfigWidth width) noexcept { return width == ConfigWidth::Word ? 4 : 1; }

// The bytes a layout covers.
constexpr std::size_t extentOf(const ConfigLayout& layout) noexcept {
    std::size_t extent = 0;
    for (std::size_t i = 0; i < layout.count; ++i) {
        const std::size_t end = layout.fields[i].offset + widthOf(layout.fields[i].width);
        if (end > extent) extent = end;
    }
    return extent;
}

// Both commands of a generation carry the whole layout.
constexpr bool fitsItsCommands(const ConfigLayout& layout) noexcept {
    return command(layout.readCode).replyLength >= extentOf(layout) &&
           command(layout.writeCode).requestLength == command(layout.readCode).replyLength;
}
// Generation 2 begins with generation 1's layout.
constexpr bool beginsWith(const ConfigLayout& layout, const ConfigLayout& prefix) noexcept {
    if (prefix.count > layout.count) return false;
    for (std::size_t i = 0; i < prefix.count; ++i)
        if (layout.fields[i].member != prefix.fields[i].member || layout.fields[i].offset != prefix.fields[i].offset ||
            layout.fields[i].width != prefix.fields[i].width)
            return false;
    return true;
}
static_assert(beginsWith(kConfigLayoutV2, kConfigLayoutV1));
static_assert(fitsItsCommands(kConfigLayoutV1) && extentOf(kConfigLayoutV1) == command(CMD_GET_CONFIG_V1).replyLength);
static_assert(fitsItsCommands(kConfigLayoutV2) && extentOf(kConfigLayoutV2) == 25);  // 25-39 reserved

// Fills out from a payload by the layout; fields the layout lacks become 0.
// False, with out untouched, when length does not cover the layout.
bool decodeConfig(const std::uint8_t* payload, std::size_t length, const ConfigLayout& layout,
                  NBFocuserConfig& out) noexcept;

// Writes the layout's fields of config into a payload the caller zeroed
// (bytes outside the layout stay as they are). False, with nothing written,
// when length does not cover the layout.
bool encodeConfig(const NBFocuserConfig& config, const ConfigLayout& layout, std::uint8_t* payload,
                  std::size_t length) noexcept;

}  // namespace nbf
