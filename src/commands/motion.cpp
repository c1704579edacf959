// Motion and position commands: one request each, answered by a status byte.
// Arguments go to the focuser unchecked; it decides what it accepts.
#include "commands/catalogue.h"
#include "commands/motion_layout.h"
#include "device/byte_order.h"
#include "device/focuser.h"
#include "frame/call_frame.h"

namespace nbf {
namespace {

Frame moveRequest(std::int32_t distance) noexcept {
    Frame request = requestFrame(CMD_MOVE);
    const std::uint32_t bits = static_cast<std::uint32_t>(distance);
    // Negating in unsigned arithmetic gives INT32_MIN's magnitude 0x80000000
    // exactly, where negating the signed value would overflow.
    const bool inward = distance < 0;
    request.payload[kMoveDirectionOffset] = inward ? kMoveInward : kMoveOutward;
    putBe32(request.data() + kMoveMagnitudeOffset, inward ? 0u - bits : bits);
    return request;
}

Frame positionRequest(CommandCode code, std::int32_t position) noexcept {
    Frame request = requestFrame(code);
    putBe32(request.data() + kPositionOffset, static_cast<std::uint32_t>(position));
    return request;
}

int sendCommand(int id, const Frame& request) noexcept {
    return withFocuser(id, [&](CNBFocuser& focuser) { return focuser.Command(request); });
}

}  // namespace
}  // namespace nbf

using namespace nbf;

extern "C" {

NBFOCUSER_API int NBFocuserMove(int id, int distance) { return sendCommand(id, moveRequest(distance)); }

NBFOCUSER_API int NBFocuserMoveTo(int id, int position) {
    return sendCommand(id, positionRequest(CMD_MOVE_TO, position));
}

NBFOCUSER_API int NBFocuserStopMove(int id) { return sendCommand(id, requestFrame(CMD_STOP_MOVE)); }

NBFOCUSER_API int NBFocuserSyncPosition(int id, int position) {
    return sendCommand(id, positionRequest(CMD_SYNC_POSITION, position));
}

NBFOCUSER_API int NBFocuserSetZeroPosition(int id) { return sendCommand(id, requestFrame(CMD_SET_ZERO_POSITION)); }

NBFOCUSER_API int NBFocuserClearStall(int id) { return sendCommand(id, requestFrame(CMD_CLEAR_STALL)); }

NBFOCUSER_API int NBFocuserFactoryReset(int id) { return sendCommand(id, requestFrame(CMD_FACTORY_RESET)); }

}  // extern "C"
