// The USB frame model the firmware-upload benchmark is measured against:
// which frame each report takes, given when the host hands it over.
#include <gtest/gtest.h>

#include "usb_frame_clock.h"

namespace {

using nbsim::UsbFrameClock;
constexpr std::int64_t kMs = UsbFrameClock::kFrameNs;
constexpr std::int64_t kEpoch = 5'000'000'123;  // not on a millisecond

std::int64_t at(double ms) { return kEpoch + static_cast<std::int64_t>(ms * kMs); }

TEST(UsbFrameClock, AnExchangeTakesTwoFramesWhenTheHostKeepsUp) {
    UsbFrameClock clock;
    clock.start(kEpoch);
    // Each call comes a little after the deadline it follows (sleep slack and
    // the host's own work); the deadlines stay on the frame grid.
    std::int64_t now = at(0.2);
    for (int block = 0; block < 4; ++block) {
        const std::int64_t sent = clock.sendOutDeadlineNs(now);
        EXPECT_EQ(sent, kEpoch + (2 * block + 1) * kMs) << "block " << block;
        const std::int64_t received = clock.receiveInDeadlineNs(sent + 80'000);
        EXPECT_EQ(received, sent + kMs) << "block " << block;
        now = received + 300'000;
    }
}

TEST(UsbFrameClock, AHostLateByAWholeFrameLosesThatFrame) {
    UsbFrameClock clock;
    clock.start(kEpoch);
    const std::int64_t received = clock.receiveInDeadlineNs(clock.sendOutDeadlineNs(at(0)));
    EXPECT_EQ(received, at(2));
    EXPECT_EQ(clock.sendOutDeadlineNs(received + kMs + 1), at(4));
}

TEST(UsbFrameClock, ReportsOneWayTakeOneFrameEach) {
    UsbFrameClock clock;
    clock.start(kEpoch);
    EXPECT_EQ(clock.sendOutDeadlineNs(at(0.1)), at(1));
    EXPECT_EQ(clock.sendOutDeadlineNs(at(0.2)), at(2));
    // The reply follows the frame of the last request, however early it is read.
    EXPECT_EQ(clock.receiveInDeadlineNs(at(0.3)), at(3));
    EXPECT_EQ(clock.receiveInDeadlineNs(at(0.4)), at(4));
}

}  // namespace
