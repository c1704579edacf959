// Configuration read and write, and their exports. The record travels as a
// whole; nothing is checked, kept or read back.
#include "commands/config_layout.h"
#include "device/focuser.h"
#include "frame/call_frame.h"

namespace nbf {

std::int32_t CNBFocuser::GetConfig(NBFocuserConfig* config) noexcept {
    const Generation g = generation();
    if (g == Generation::None) return NB_ERROR_INVALID_STATE;
    const ConfigLayout& layout = configLayout(g);
    Frame reply = replyFrame(layout.readCode);
    const std::int32_t result = Query(requestFrame(layout.readCode), reply);
    if (result != NB_SUCCESS) return result;
    // The reply's length was checked against the catalogue, which covers the layout.
    return decodeConfig(reply.data(), reply.length, layout, *config) ? NB_SUCCESS : NB_ERROR_INVALID_PARAMETER;
}

std::int32_t CNBFocuser::SetConfig(const NBFocuserConfig* config) noexcept {
    const Generation g = generation();
    if (g == Generation::None) return NB_ERROR_INVALID_STATE;
    const ConfigLayout& layout = configLayout(g);
    Frame request = requestFrame(layout.writeCode);
    if (!encodeConfig(*config, layout, request.data(), request.length)) return NB_ERROR_INVALID_PARAMETER;
    return Command(request);
}

}  // namespace nbf

using namespace nbf;

extern "C" {

NBFOCUSER_API int NBFocuserGetConfig(int id, NBFocuserConfig* config) {
    return withFocuser(id, config, [&](CNBFocuser& focuser) { return focuser.GetConfig(config); });
}

NBFOCUSER_API int NBFocuserSetConfig(int id, const NBFocuserConfig* config) {
    return withFocuser(id, config, [&](CNBFocuser& focuser) { return focuser.SetConfig(config); });
}

}  // extern "C"
