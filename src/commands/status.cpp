// The status read and its export.
#include "commands/status_layout.h"
#include "device/focuser.h"
#include "frame/call_frame.h"

namespace nbf {

std::int32_t CNBFocuser::GetStatus(NBFocuserStatus* status) noexcept {
    const Generation g = generation();
    if (g == Generation::None) return NB_ERROR_INVALID_STATE;
    const CommandCode code = statusCommand(g);
    Frame reply = replyFrame(code);
    const std::int32_t result = Query(requestFrame(code), reply);
    if (result != NB_SUCCESS) return result;
    // The reply's length was checked against the catalogue; the decoder's
    // own check cannot fail here.
    return decodeStatus(reply.data(), reply.length, g, *status) ? NB_SUCCESS : NB_ERROR_INVALID_PARAMETER;
}

}  // namespace nbf

using namespace nbf;

extern "C" {

NBFOCUSER_API int NBFocuserGetStatus(int id, NBFocuserStatus* status) {
    return withFocuser(id, status, [&](CNBFocuser& focuser) { return focuser.GetStatus(status); });
}

}  // extern "C"
