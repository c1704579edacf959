/*
 * Turns one request frame into the reply the firmware would give, or into nothing when it would
 * stay silent. The entry point checks the request against the command catalogue, brings motion up
 * to the given time and hands the frame to the handler for its group of commands. The handlers
 * share the object's public fields as the device's state, so what one request writes, a later one
 * reads back. Time comes in only as an argument, which leaves the caller in charge of the clock.
 */
#include "sim_focuser.h"

#include <algorithm>
#include <cstring>

#include "commands/catalogue.h"
#include "device/byte_order.h"

namespace nbsim {

using namespace nbf;

// A text as long as the field or longer leaves no terminating zero, so readers must go by the
// field's size.
TextField textField(const std::string& text) {
    TextField field{};
    std::memcpy(field.data(), text.data(), std::min(text.size(), field.size()));
    return field;
}

Frame statusReply(std::uint8_t code, std::uint8_t status) {
    Frame reply = Frame::make(code, kStatusReplyLength);
    reply.payload[0] = status;
    return reply;
}

// Members are initialised in the order the class declares them. The two factory names copy
// friendlyName and bluetoothName, so they must stay declared after them.
SimFocuser::SimFocuser(const SimIdentity& identity)
    : model(textField(identity.model)),
      protocolVersion(identity.protocolVersion),
      hardwareVersion(identity.hardwareVersion),
      firmwareVersion(identity.firmwareVersion),
      serialNumber(textField(identity.serialNumber)),
      friendlyName(textField(identity.friendlyName)),
      bluetoothName(textField(identity.bluetoothName)),
      factoryFriendlyName(friendlyName),
      factoryBluetoothName(bluetoothName) {
    // The default build text has 20 characters, so the last 4 of the 24 bytes stay zero.
    std::memcpy(buildText.data(), identity.buildText.data(), std::min(identity.buildText.size(), buildText.size()));
}

std::optional<Frame> SimFocuser::answer(const Frame& request, std::uint64_t nowMs) {
    const CommandInfo* info = findCommand(request.code);
    // The exact length match lets handlers copy fixed-size fields out of the payload without
    // checking its length again.
    if (!info || request.length != info->requestLength) return std::nullopt;
    // Must come before the dispatch: status reports position as it stands, and a stop or a new
    // move starts from it.
    updateMotion(nowMs);
    switch (request.code) {
        case CMD_GET_PRODUCT_MODEL:
        case CMD_GET_VERSION:
            return answerIdentity(request);
        case CMD_GET_TICKS:
        case CMD_SET_TICKS:
            return answerTicks(request, nowMs);
        case CMD_MOVE:
        case CMD_MOVE_TO:
        case CMD_STOP_MOVE:
        case CMD_SYNC_POSITION:
        case CMD_SET_ZERO_POSITION:
        case CMD_CLEAR_STALL:
            return answerMotion(request, nowMs);
        case CMD_FACTORY_RESET:
            factoryReset();
            return statusReply(CMD_FACTORY_RESET, 0);
        case CMD_GET_STATUS_V1:
        case CMD_GET_STATUS_V2:
            return answerStatus(request);
        case CMD_GET_CONFIG_V1:
        case CMD_SET_CONFIG_V1:
        case CMD_GET_CONFIG_V2:
        case CMD_SET_CONFIG_V2:
            return answerConfig(request);
        case CMD_GET_SERIAL_NUMBER:
        case CMD_SET_SERIAL_NUMBER:
        case CMD_GET_FRIENDLY_NAME:
        case CMD_SET_FRIENDLY_NAME:
        case CMD_GET_BLUETOOTH_NAME:
        case CMD_SET_BLUETOOTH_NAME:
            return answerNames(request);
        case CMD_FIRMWARE_BLOCK:
            return answerFirmwareBlock(request);
        default:
            return std::nullopt;
    }
}

// Factory settings: configuration and the two names. The serial number is
// the unit's own and the position is where the focuser stands.
void SimFocuser::factoryReset() {
    // Keeps the position that answer() has just brought up to date and drops the rest of the move.
    halt();
    stalled = false;
    config = defaultConfig();
    friendlyName = factoryFriendlyName;
    bluetoothName = factoryBluetoothName;
}

std::optional<Frame> SimFocuser::answerIdentity(const Frame& request) {
    Frame reply = replyFrame(static_cast<CommandCode>(request.code));
    if (request.code == CMD_GET_PRODUCT_MODEL) {
        std::memcpy(reply.data(), model.data(), model.size());
    } else {
        putBe32(reply.data(), protocolVersion);
        putBe32(reply.data() + 4, hardwareVersion);
        putBe32(reply.data() + 8, firmwareVersion);
        std::memcpy(reply.data() + 12, buildText.data(), buildText.size());
    }
    return reply;
}

// The focuser's clock runs from the host tick it was last given.
std::optional<Frame> SimFocuser::answerTicks(const Frame& request, std::uint64_t nowMs) {
    if (request.code == CMD_SET_TICKS) {
        hostTicks = getLe32(request.data());
        hostTicksSetAtMs = nowMs;
        return statusReply(CMD_SET_TICKS, 0);
    }
    Frame reply = replyFrame(CMD_GET_TICKS);
    // Ticks set to 5000 at 200 ms read 5250 at 450 ms. The sum wraps modulo 2^32, and before any
    // set the count is simply the low 32 bits of nowMs.
    putBe32(reply.data(), hostTicks + static_cast<std::uint32_t>(nowMs - hostTicksSetAtMs));
    return reply;
}

}  // namespace nbsim
