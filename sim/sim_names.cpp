// Serial number and names: three 32-byte fields, kept as written.
#include <cstring>

#include "commands/catalogue.h"
#include "sim_focuser.h"

namespace nbsim {

using namespace nbf;

std::optional<Frame> SimFocuser::answerNames(const Frame& request) {
    // Getter and setter of a name pick the same field, and the catalogue's kind then decides
    // between storing and reporting.
    TextField* field = nullptr;
    switch (request.code) {
        case CMD_GET_SERIAL_NUMBER:
        case CMD_SET_SERIAL_NUMBER:
            field = &serialNumber;
            break;
        case CMD_GET_FRIENDLY_NAME:
        case CMD_SET_FRIENDLY_NAME:
            field = &friendlyName;
            break;
        case CMD_GET_BLUETOOTH_NAME:
        case CMD_SET_BLUETOOTH_NAME:
            field = &bluetoothName;
            break;
        default:
            return std::nullopt;
    }
    if (command(static_cast<CommandCode>(request.code)).kind == CommandKind::Command) {
        // Copies the whole field, including bytes after a zero. answer() has already matched the
        // request's length to the catalogue. The factory copies stay untouched, so a later reset
        // can restore the two names.
        std::memcpy(field->data(), request.data(), field->size());
        return statusReply(request.code, 0);
    }
    Frame reply = replyFrame(static_cast<CommandCode>(request.code));
    std::memcpy(reply.data(), field->data(), field->size());
    return reply;
}

}  // namespace nbsim
