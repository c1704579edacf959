/*
 * Moves fixed-size text between caller buffers and the focuser, reading through Query and writing
 * through Command.
 */
#include "device/text_field.h"

#include <cstring>

#include "device/focuser.h"

namespace nbf {

std::int32_t readTextField(CNBFocuser& focuser, CommandCode code, char* out) noexcept {
    Frame reply = replyFrame(code);
    const std::int32_t result = focuser.Query(requestFrame(code), reply);
    if (result != NB_SUCCESS) return result;
    std::memcpy(out, reply.data(), kTextFieldSize);
    // The 32 bytes may all be text, so the zero goes behind them.
    out[kTextFieldSize] = '\0';
    return NB_SUCCESS;
}

std::int32_t writeTextField(CNBFocuser& focuser, CommandCode code, const char* text) noexcept {
    Frame request = requestFrame(code);
    // Reads 32 bytes even for a short name.
    std::memcpy(request.data(), text, kTextFieldSize);
    return focuser.Command(request);
}

}  // namespace nbf
