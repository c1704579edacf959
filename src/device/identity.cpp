// Model and version queries, and their exports.
#include <cstring>

#include "commands/catalogue.h"
#include "device/byte_order.h"
#include "device/focuser.h"
#include "device/text_field.h"
#include "frame/call_frame.h"
#include "frame/log.h"

namespace nbf {
namespace {

// Version reply payload: three big-endian words, then the build text.
constexpr std::size_t kProtocolOffset = 0;
constexpr std::size_t kHardwareOffset = 4;
constexpr std::size_t kFirmwareOffset = 8;
constexpr std::size_t kBuildTextOffset = 12;
// Taken from the public struct, so resizing that field also changes how many reply bytes are
// copied.
constexpr std::size_t kBuildTextSize = sizeof(NBFocuserVersion::buildText);

void decodeVersion(const std::uint8_t* payload, NBFocuserVersion& out) noexcept {
    out.protocolVersion = getBe32(payload + kProtocolOffset);
    out.hardwareVersion = getBe32(payload + kHardwareOffset);
    out.firmwareVersion = getBe32(payload + kFirmwareOffset);
    // No terminating zero is added, so buildText must be read with its size as the bound.
    std::memcpy(out.buildText, payload + kBuildTextOffset, kBuildTextSize);
}

// The top three bytes carry the version and the lowest is left out: 0x10000300 gives 16, 0 and 3.
constexpr unsigned major(std::uint32_t v) { return (v >> 24) & 0xFF; }
constexpr unsigned minor(std::uint32_t v) { return (v >> 16) & 0xFF; }
constexpr unsigned patch(std::uint32_t v) { return (v >> 8) & 0xFF; }

}  // namespace

// model needs 33 bytes, because readTextField adds a zero behind the 32 received.
std::int32_t CNBFocuser::GetProductModel(char* model) noexcept {
    return readTextField(*this, CMD_GET_PRODUCT_MODEL, model);
}

// On failure version stays untouched. For the constructor's call that leaves versionInfo zeroed,
// so generation() gives None.
std::int32_t CNBFocuser::GetVersion(NBFocuserVersion* version) noexcept {
    Frame reply = replyFrame(CMD_GET_VERSION);
    const std::int32_t result = Query(requestFrame(CMD_GET_VERSION), reply);
    if (result != NB_SUCCESS) return result;
    // Query has already matched the reply's code and length, so the decoder does no checks of its
    // own.
    decodeVersion(reply.data(), *version);
    const std::uint32_t p = version->protocolVersion, h = version->hardwareVersion,
                        f = version->firmwareVersion;
    // The precision in %.*s stops the print at the field's end even when the focuser sent no zero.
    LogInfo("CNBFocuser::GetVersion",
            "Protocal version = %d.%d.%d, hardware version = %d.%d.%d, firmware version = %d.%d.%d, built %.*s\n",
            major(p), minor(p), patch(p), major(h), minor(h), patch(h), major(f), minor(f), patch(f),
            static_cast<int>(kBuildTextSize), version->buildText);
    return NB_SUCCESS;
}

}  // namespace nbf

using namespace nbf;

extern "C" {

// Asks the focuser again instead of copying modelName, and leaves that stored name as it was.
NBFOCUSER_API int NBFocuserGetProductModel(int id, char* model) {
    return withFocuser(id, model, [&](CNBFocuser& focuser) { return focuser.GetProductModel(model); });
}

// Fills the caller's struct only; versionInfo, and with it generation(), keeps the values from
// construction.
NBFOCUSER_API int NBFocuserGetVersion(int id, NBFocuserVersion* version) {
    return withFocuser(id, version, [&](CNBFocuser& focuser) { return focuser.GetVersion(version); });
}

}  // extern "C"
