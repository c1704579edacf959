/*
 * Both directions walk the same field table, so a field's offset and width come from the layout
 * alone and neither function names a field.
 */
#include "commands/config_layout.h"

#include "device/byte_order.h"

namespace nbf {

bool decodeConfig(const std::uint8_t* payload, std::size_t length, const ConfigLayout& layout,
                  NBFocuserConfig& out) noexcept {
    // This one check bounds every access in the loop: 18 bytes for generation 1, 25 for generation
    // 2.
    if (length < extentOf(layout)) return false;
    NBFocuserConfig config{};
    for (std::size_t i = 0; i < layout.count; ++i) {
        const ConfigField& field = layout.fields[i];
        const std::uint8_t* at = payload + field.offset;
        // A word of 0xFFFFFFFF reads as -1, a byte of 0xFF as 255.
        config.*field.member =
            field.width == ConfigWidth::Word ? static_cast<std::int32_t>(getBe32(at)) : std::int32_t{*at};
    }
    out = config;
    return true;
}

bool encodeConfig(const NBFocuserConfig& config, const ConfigLayout& layout, std::uint8_t* payload,
                  std::size_t length) noexcept {
    if (length < extentOf(layout)) return false;
    for (std::size_t i = 0; i < layout.count; ++i) {
        const ConfigField& field = layout.fields[i];
        // Going through unsigned keeps a negative value's bits: -1 in a byte field is sent as 0xFF
        // and would read back as 255.
        const std::uint32_t bits = static_cast<std::uint32_t>(config.*field.member);
        if (field.width == ConfigWidth::Word)
            putBe32(payload + field.offset, bits);
        else
            payload[field.offset] = static_cast<std::uint8_t>(bits);  // the upper 24 bits are dropped
    }
    return true;
}

}  // namespace nbf
