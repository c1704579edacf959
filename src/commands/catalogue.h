// Every command the library sends, with its payload lengths. The exchange,
// the command families and the simulated focuser all read this one table.
#pragma once

#include <cstdint>

#include "device/report_frame.h"

namespace nbf {

enum CommandCode : std::uint8_t {
    CMD_GET_PRODUCT_MODEL = 0x01,
    CMD_GET_VERSION = 0x02,
    CMD_GET_SERIAL_NUMBER = 0x03,
    CMD_GET_FRIENDLY_NAME = 0x04,
    CMD_SET_FRIENDLY_NAME = 0x05,
    CMD_GET_BLUETOOTH_NAME = 0x06,
    CMD_SET_BLUETOOTH_NAME = 0x07,
    CMD_GET_TICKS = 0x10,
    CMD_SET_TICKS = 0x11,
    CMD_FIRMWARE_BLOCK = 0x20,
    CMD_GET_CONFIG_V1 = 0x30,
    CMD_SET_CONFIG_V1 = 0x31,
    CMD_GET_STATUS_V1 = 0x32,
    CMD_FACTORY_RESET = 0x33,
    CMD_SET_ZERO_POSITION = 0x34,
    CMD_MOVE = 0x35,
    CMD_MOVE_TO = 0x36,
    CMD_STOP_MOVE = 0x37,
    CMD_SYNC_POSITION = 0x38,
    CMD_SET_SERIAL_NUMBER = 0x39,
    CMD_GET_CONFIG_V2 = 0x3A,
    CMD_SET_CONFIG_V2 = 0x3B,
    CMD_GET_STATUS_V2 = 0x3C,
    CMD_CLEAR_STALL = 0x3D,
};

// A command answers with one status byte (0: accepted); a query answers
// with a payload of its own.
enum class CommandKind : std::uint8_t { Command, Query };

struct CommandInfo {
    CommandCode code;
    const char* name;
    std::uint8_t requestLength;
    std::uint8_t replyLength;
    CommandKind kind;
    // Reply wait: firmware blocks are written to flash before they are
    // acknowledged, everything else answers within a USB frame or two.
    int replyTimeoutMs;
};

constexpr int kReplyTimeoutMs = 100;
constexpr int kFirmwareBlockTimeoutMs = 1000;
constexpr std::uint8_t kStatusReplyLength = 1;

inline constexpr CommandInfo kCatalogue[] = {
    {CMD_GET_PRODUCT_MODEL, "CMD_GET_PRODUCT_MODEL", 0, 32, CommandKind::Query, kReplyTimeoutMs},
    {CMD_GET_VERSION, "CMD_GET_VERSION", 0, 36, CommandKind::Query, kReplyTimeoutMs},
    {CMD_GET_SERIAL_NUMBER, "CMD_GET_SERIAL_NUMBER", 0, 32, CommandKind::Query, kReplyTimeoutMs},
    {CMD_GET_FRIENDLY_NAME, "CMD_GET_FRIENDLY_NAME", 0, 32, CommandKind::Query, kReplyTimeoutMs},
    {CMD_SET_FRIENDLY_NAME, "CMD_SET_FRIENDLY_NAME", 32, 1, CommandKind::Command, kReplyTimeoutMs},
    {CMD_GET_BLUETOOTH_NAME, "CMD_GET_BLUETOOTH_NAME", 0, 32, CommandKind::Query, kReplyTimeoutMs},
    {CMD_SET_BLUETOOTH_NAME, "CMD_SET_BLUETOOTH_NAME", 32, 1, CommandKind::Command, kReplyTimeoutMs},
    {CMD_GET_TICKS, "CMD_GET_TICKS", 0, 4, CommandKind::Query, kReplyTimeoutMs},
    {CMD_SET_TICKS, "CMD_SET_TICKS", 4, 1, CommandKind::Command, kReplyTimeoutMs},
    {CMD_FIRMWARE_BLOCK, "CMD_FIRMWARE_BLOCK", 39, 3, CommandKind::Query, kFirmwareBlockTimeoutMs},
    {CMD_GET_CONFIG_V1, "CMD_GET_CONFIG_V1", 0, 18, CommandKind::Query, kReplyTimeoutMs},
    {CMD_SET_CONFIG_V1, "CMD_SET_CONFIG_V1", 18, 1, CommandKind::Command, kReplyTimeoutMs},
    {CMD_GET_STATUS_V1, "CMD_GET_STATUS_V1", 0, 14, CommandKind::Query, kReplyTimeoutMs},
    {CMD_FACTORY_RESET, "CMD_FACTORY_RESET", 0, 1, CommandKind::Command, kReplyTimeoutMs},
    {CMD_SET_ZERO_POSITION, "CMD_SET_ZERO_POSITION", 0, 1, CommandKind::Command, kReplyTimeoutMs},
    {CMD_MOVE, "CMD_MOVE", 5, 1, CommandKind::Command, kReplyTimeoutMs},
    {CMD_MOVE_TO, "CMD_MOVE_TO", 4, 1, CommandKind::Command, kReplyTimeoutMs},
    {CMD_STOP_MOVE, "CMD_STOP_MOVE", 0, 1, CommandKind::Command, kReplyTimeoutMs},
    {CMD_SYNC_POSITION, "CMD_SYNC_POSITION", 4, 1, CommandKind::Command, kReplyTimeoutMs},
    {CMD_SET_SERIAL_NUMBER, "CMD_SET_SERIAL_NUMBER", 32, 1, CommandKind::Command, kReplyTimeoutMs},
    {CMD_GET_CONFIG_V2, "CMD_GET_CONFIG_V2", 0, 40, CommandKind::Query, kReplyTimeoutMs},
    {CMD_SET_CONFIG_V2, "CMD_SET_CONFIG_V2", 40, 1, CommandKind::Command, kReplyTimeoutMs},
    {CMD_GET_STATUS_V2, "CMD_GET_STATUS_V2", 0, 40, CommandKind::Query, kReplyTimeoutMs},
    {CMD_CLEAR_STALL, "CMD_CLEAR_STALL", 0, 1, CommandKind::Command, kReplyTimeoutMs},
};

// Null for a code the library never sends.
constexpr const CommandInfo* findCommand(std::uint8_t code) noexcept {
    for (const CommandInfo& info : kCatalogue)
        if (info.code == code) return &info;
    return nullptr;
}

// The catalogue entry of a code the library sends; unusable with any other.
constexpr const CommandInfo& command(CommandCode code) noexcept { return *findCommand(code); }

constexpr int replyTimeoutFor(std::uint8_t code) noexcept {
    const CommandInfo* info = findCommand(code);
    return info ? info->replyTimeoutMs : kReplyTimeoutMs;
}

// A request of this command with its payload length, payload zeroed.
inline Frame requestFrame(CommandCode code) noexcept { return Frame::make(code, command(code).requestLength); }
// The reply this command is expected to give, payload zeroed.
inline Frame replyFrame(CommandCode code) noexcept { return Frame::make(code, command(code).replyLength); }

static_assert(command(CMD_FIRMWARE_BLOCK).replyTimeoutMs == 1000);
static_assert(command(CMD_GET_CONFIG_V2).replyLength == 40);

}  // namespace nbf
