// Configuration: the stored image, in the generation the firmware speaks.
#include <cstring>

#include "commands/catalogue.h"
#include "device/generation.h"
#include "sim_focuser.h"

namespace nbsim {

using namespace nbf;

// Opaque to the library; the simulator gives the values no meaning either.
ConfigImage defaultConfig() {
    ConfigImage image{};
    const std::uint8_t defaults[] = {
        0x00, 0x01, 0x86, 0xA0,  // word 0: 100000
        0x00, 0x00, 0x03, 0xE8,  // word 4: 1000
        0x00, 0x00, 0x00, 0x10,  // word 8: 16
        1, 2, 3, 4, 5, 6,        // bytes 12-17
        7,                       // byte 18
        0x00, 0x00, 0x01, 0xF4,  // word 19: 500
        8, 9,                    // bytes 23-24
    };
    std::memcpy(image.data(), defaults, sizeof defaults);
    return image;
}

std::optional<Frame> SimFocuser::answerConfig(const Frame& request) {
    const bool second = request.code == CMD_GET_CONFIG_V2 || request.code == CMD_SET_CONFIG_V2;
    if (generationOf(protocolVersion) != (second ? Generation::Two : Generation::One)) return std::nullopt;

    const CommandInfo& info = command(static_cast<CommandCode>(request.code));
    if (info.kind == CommandKind::Command) {
        std::memcpy(config.data(), request.data(), request.length);
        return statusReply(request.code, 0);
    }
    Frame reply = replyFrame(static_cast<CommandCode>(request.code));
    std::memcpy(reply.data(), config.data(), reply.length);
    return reply;
}

}  // namespace nbsim
