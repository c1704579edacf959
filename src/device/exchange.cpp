// The one road to a focuser: drain, write one report, read one reply, check
// it, all under the device's cross-process lock.
#include <cstring>

#include "commands/catalogue.h"
#include "device/focuser.h"
#include "frame/log.h"

namespace nbf {
namespace {
constexpr unsigned kFailurePauseMs = 10;
// One attempt: a retry could repeat a move that the focuser did carry out.
constexpr int kQueryAttempts = 1;
constexpr int kMaxDrainedReports = 256;
}  // namespace

void CNBFocuser::GlobalLock() noexcept {
    if (!globalLockHandle.isOpen()) return;
    if (!globalLockHandle.lock()) LogError("CNBFocuser::GlobalLock", "GlobalLock failed\n");
}

void CNBFocuser::GlobalUnlock() noexcept {
    if (!globalLockHandle.isOpen()) return;
    if (!globalLockHandle.unlock()) LogError("CNBFocuser::GlobalUnlock", "GlobalUnlock failed\n");
}

std::int32_t CNBFocuser::_Query(const Frame& request, Frame& reply) noexcept {
    const int timeoutMs = replyTimeoutFor(request.code);
    if (request.length + kFrameHeaderSize > kFrameSize) {
        LogError("CNBFocuser::_Query", "Too big length %d\n", request.length + static_cast<int>(kFrameHeaderSize));
        return NB_ERROR_INVALID_PARAMETER;
    }

    std::uint8_t report[kReportSize] = {};  // report id 0, then the frame
    report[1] = request.code;
    report[2] = request.length;
    std::memcpy(report + 3, request.data(), request.length);

    const HidBackend& hid = hidBackend();
    GlobalLock();

    // A late reply to an earlier request must not pass for this one's. The
    // drain is bounded: a device that never stops sending must not hang the
    // caller (hidraw queues at most 64 reports, so a sane device runs dry).
    std::uint8_t input[kReportSize];
    int got;
    int drained = 0;
    do {
        std::memset(input, 0, sizeof input);
        got = hid.readTimeout(hidDevice, input, sizeof input, 0);
    } while (got > 0 && ++drained < kMaxDrainedReports);

    const int written = hid.write(hidDevice, report, sizeof report);
    if (written <= 0) {
        GlobalUnlock();
        LogError("CNBFocuser::_Query", "HID write data failed, ret = %d\n", written);
        return NB_ERROR_COMMUNICATION;
    }

    std::memset(input, 0, sizeof input);
    got = hid.readTimeout(hidDevice, input, sizeof input, timeoutMs);
    if (got <= 0) {
        GlobalUnlock();
        LogError("CNBFocuser::_Query", "HID read data failed, ret = %d\n", got);
        return NB_ERROR_COMMUNICATION;
    }
    if (input[0] != reply.code) {
        GlobalUnlock();
        LogError("CNBFocuser::_Query", "Incorrect code received %02X, expected %02X\n", input[0], reply.code);
        return NB_ERROR_INVALID_PARAMETER;
    }
    if (input[1] != reply.length) {
        GlobalUnlock();
        LogError("CNBFocuser::_Query", "Invalid len %d, expected %d\n", input[1], reply.length);
        return NB_ERROR_INVALID_PARAMETER;
    }
    // Every expected length in the catalogue fits the frame; the bound only
    // keeps a careless caller inside it.
    std::memcpy(reply.data(), input + kFrameHeaderSize, reply.length < kMaxPayload ? reply.length : kMaxPayload);
    GlobalUnlock();
    return NB_SUCCESS;
}

std::int32_t CNBFocuser::Query(const Frame& request, Frame& reply) noexcept {
    std::int32_t result = NB_ERROR_COMMUNICATION;
    for (int attempt = 0; attempt < kQueryAttempts; ++attempt) {
        result = _Query(request, reply);
        if (result == NB_SUCCESS) return NB_SUCCESS;
        LogError("CNBFocuser::Query", "Query() failed, retry count = %d\n", attempt);
        platform::sleepMs(kFailurePauseMs);
    }
    return result;
}

std::int32_t CNBFocuser::Command(const Frame& request) noexcept {
    Frame reply = Frame::make(request.code, kStatusReplyLength);
    const std::int32_t result = Query(request, reply);
    if (result != NB_SUCCESS) {
        LogError("CNBFocuser::Command", "Command failed, code = %d\n", request.code);
        return result;
    }
    return reply.payload[0] == 0 ? NB_SUCCESS : NB_ERROR_FAILED;
}

}  // namespace nbf
