// NBFocuserOpen, NBFocuserClose and the library-wide calls.
#include <cstdio>

#include "NBFocuser.h"
#include "commands/catalogue.h"
#include "device/byte_order.h"
#include "frame/call_frame.h"
#include "frame/log.h"

#ifndef NBFOCUSER_SDK_VERSION
#define NBFOCUSER_SDK_VERSION "2.0.2"
#endif

using namespace nbf;

namespace {
constexpr std::size_t kSdkVersionBufferSize = 32;
constexpr int kMaxLogLevel = 3;
}  // namespace

extern "C" {

// Both exchanges are informative only: their failures are logged, not returned.
NBFOCUSER_API int NBFocuserOpen(int id) {
    // An unknown id is the only failure the lambda leaves to report, since the results of both
    // exchanges below are dropped.
    return withFocuser(id, [](CNBFocuser& focuser) {
        Frame setTicks = requestFrame(CMD_SET_TICKS);
        putLe32(setTicks.data(), platform::tickCount());  // the protocol's one little-endian field
        focuser.Command(setTicks);

        Frame ticks = replyFrame(CMD_GET_TICKS);
        focuser.Query(requestFrame(CMD_GET_TICKS), ticks);
        return NB_SUCCESS;
    });
}

NBFOCUSER_API int NBFocuserClose(int id) {
    // The lookup is the whole effect: a known id succeeds, while the object stays registered and
    // its device open until a scan drops it.
    return withFocuser(id, [](CNBFocuser&) { return NB_SUCCESS; });
}

NBFOCUSER_API int NBFocuserGetSDKVersion(char* version) {
    if (!version) return NB_ERROR_INVALID_PARAMETER;
    // The bound cuts the text at 31 characters plus the terminator; "2.0.2" writes 6 bytes, and
    // version must have room for them.
    std::snprintf(version, kSdkVersionBufferSize, "%s", NBFOCUSER_SDK_VERSION);
    return NB_SUCCESS;
}

NBFOCUSER_API int NBFocuserSetLogLevel(int level) {
    // The cast turns a negative level into a huge unsigned value, so -1 becomes 4294967295 and one
    // comparison rejects both ends.
    if (static_cast<unsigned>(level) > kMaxLogLevel) return NB_ERROR_INVALID_PARAMETER;
    logLevel.store(level, std::memory_order_relaxed);
    return NB_SUCCESS;
}

}  // extern "C"
