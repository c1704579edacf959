// The report exchange: framing, drain, time-outs, checks and the command status.
#include <chrono>
#include <cstring>

#include "registry/registry.h"
#include "support/sim_fixture.h"

using namespace nbtest;
using nbf::Frame;

namespace {

// Tests one request and its reply at three levels: _Query and Command on the focuser object, and
// the exported calls above them. SetUp starts a healthy focuser, and a test then sets its faults
// under the simulation's lock, so the scan is not disturbed. Reply waits run on simulated time,
// which lets time-outs be checked to the millisecond. The Identity tests plug their own devices,
// since what the focuser reports, or whether its lock opens, has to be settled around the scan.
class Exchange : public OneFocuser {
protected:
    void SetUp() override {
        OneFocuser::SetUp();
        start();
    }
    // Runs f on the focuser object as an export would, under the registry lock.
    template <class F>
    auto onFocuser(F&& f) {
        // The guard covers both the look-up and f, so the registry lock is held for as long as the
        // focuser object is in use. The id must be a known one, as the look-up result is
        // dereferenced directly.
        nbf::platform::LockGuard guard(nbf::registryLock);
        return f(*nbf::findFocuser(id));
    }
};

TEST_F(Exchange, ARequestGoesOutAsOne65ByteReportBehindReportIdZeroPaddedWithZeros) {
    // A full, a short and an empty payload. The report is 65 bytes in each case: report id, code,
    // length and 62 payload bytes.
    for (const std::uint8_t length : {62, 3, 0}) {
        Frame request = Frame::make(0x36, length);
        // Values start at 1 so that no payload byte can be mistaken for padding.
        for (int i = 0; i < length; ++i) request.payload[i] = static_cast<std::uint8_t>(i + 1);
        Frame reply = Frame::make(0x36, 1);
        clearSent(device);
        onFocuser([&](nbf::CNBFocuser& f) { return f._Query(request, reply); });  // the focuser refuses the length
        const auto reports = locked([&] { return device->sentReports; });
        ASSERT_EQ(reports.size(), 1u);
        const nbsim::SentReport& report = reports[0];
        EXPECT_EQ(report.length, 65u) << "payload " << int(length);
        EXPECT_EQ(report[0], 0);
        EXPECT_EQ(report[1], 0x36);
        EXPECT_EQ(report[2], length);
        // With length 3, bytes 3 to 5 hold 1, 2, 3 and bytes 6 to 64 must be zero.
        for (std::size_t i = 0; i < 62; ++i)
            EXPECT_EQ(report[3 + i], i < length ? i + 1 : 0) << "payload " << int(length) << ", byte " << 3 + i;
    }
}

TEST_F(Exchange, APayloadOver62BytesIsRefusedBeforeTheLockOrTheDevice) {
    Frame request = Frame::make(0x36, 63);
    Frame reply = Frame::make(0x36, 1);
    EXPECT_EQ(onFocuser([&](nbf::CNBFocuser& f) { return f._Query(request, reply); }), NB_ERROR_INVALID_PARAMETER);
    // The logged length counts the code and length bytes too: 63 + 2 = 65. As the only line, it
    // also shows that nothing after the check was tried.
    EXPECT_EQ(logLines(), (std::vector<std::string>{"NBFocuser:CNBFocuser::_Query() Too big length 65\n"}));
    EXPECT_TRUE(sent(device).empty());
}

TEST_F(Exchange, AStaleReportIsDrainedAndTheCurrentReplyChecked) {
    // This report has the code and length of a genuine model reply, so the reply checks would
    // accept it. Only draining the queue before the request keeps its text out of the result.
    Frame stale = Frame::make(0x01, 32);
    std::memcpy(stale.data(), "stale reply", 11);
    bus().queueInput(device, stale);
    // A second report makes sure that the drain does not stop after one.
    bus().queueInput(device, Frame::make(0x55, 3));
    char model[33];
    EXPECT_EQ(NBFocuserGetProductModel(id, model), NB_SUCCESS);
    EXPECT_STREQ(model, "NimboFocuserLark");
    EXPECT_TRUE(locked([&] { return device->input.empty(); }));
}

TEST_F(Exchange, AWrongCodeOrLengthGivesInvalidParameterAndLeavesTheReply) {
    struct Case {
        std::optional<std::uint8_t> code, length;
        const char* line;
    };
    for (const Case& c : {Case{0x02, std::nullopt, "NBFocuser:CNBFocuser::_Query() Incorrect code received 02, expected 01\n"},
                          Case{std::nullopt, 31, "NBFocuser:CNBFocuser::_Query() Invalid len 31, expected 32\n"}}) {
        // Both faults are assigned in each round, so the empty optional also clears the one left
        // by the round before.
        locked([&] {
            device->faults.replyCode = c.code;
            device->faults.replyLength = c.length;
        });
        clearLog();
        char model[40];
        std::memset(model, 0x5A, sizeof model);
        EXPECT_EQ(NBFocuserGetProductModel(id, model), NB_ERROR_INVALID_PARAMETER);
        // Not even a terminating zero may be written when the reply is refused.
        EXPECT_TRUE(std::all_of(model, model + sizeof model, [](char ch) { return ch == 0x5A; }));
        EXPECT_TRUE(logged(c.line));
        EXPECT_TRUE(logged("NBFocuser:CNBFocuser::Query() Query() failed, retry count = 0\n"));
    }
}

TEST_F(Exchange, ASilentFocuserTimesOutOncePausesAndIsNotAskedAgain) {
    locked([&] { device->faults.silent = true; });
    NBFocuserVersion version;
    std::memset(&version, 0x5A, sizeof version);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(NBFocuserGetVersion(id, &version), NB_ERROR_COMMUNICATION);
    // The pause is measured on the real clock, because the simulated one advances only by the 100
    // ms reply wait checked below.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
    EXPECT_EQ(logLines(), (std::vector<std::string>{"NBFocuser:CNBFocuser::_Query() HID read data failed, ret = 0\n",
                                                    "NBFocuser:CNBFocuser::Query() Query() failed, retry count = 0\n"}));
    // One request on the wire means the time-out is not followed by a retry.
    EXPECT_EQ(sent(device).size(), 1u);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&version)[0], 0x5A);
    EXPECT_EQ(bus().nowMs(), 100u);  // the whole 100 ms reply wait, in simulated time
}

TEST_F(Exchange, FirmwareBlocksWaitTenTimesLonger) {
    locked([&] { device->faults.silent = true; });
    Frame reply = Frame::make(0x20, 3);
    // The request code 0x20 alone selects the longer wait here: 1000 ms against the 100 ms of the
    // version request above.
    onFocuser([&](nbf::CNBFocuser& f) { return f._Query(Frame::make(0x20, 39), reply); });
    EXPECT_EQ(bus().nowMs(), 1000u);
}

TEST_F(Exchange, AFailedWriteOrReadGivesCommunicationError) {
    locked([&] { device->faults.failWrite = true; });
    char model[33];
    EXPECT_EQ(NBFocuserGetProductModel(id, model), NB_ERROR_COMMUNICATION);
    EXPECT_TRUE(logged("NBFocuser:CNBFocuser::_Query() HID write data failed, ret = -1\n"));
    bus().unplug(device);
    // Without this the line of the first failure would satisfy the second check.
    clearLog();
    EXPECT_EQ(NBFocuserGetProductModel(id, model), NB_ERROR_COMMUNICATION);
    EXPECT_TRUE(logged("NBFocuser:CNBFocuser::_Query() HID write data failed, ret = -1\n"));
}

TEST_F(Exchange, ALateReplyIsDrainedByTheNextExchange) {
    // 150 ms lies beyond the 100 ms wait, so the call gives up while its reply is still on the
    // way.
    locked([&] { device->faults.replyDelayMs = 150; });
    char model[33];
    EXPECT_EQ(NBFocuserGetProductModel(id, model), NB_ERROR_COMMUNICATION);
    locked([&] { device->faults.replyDelayMs = 0; });
    // The time-out left the clock at 100; moving it to 200 passes the 150 ms mark, so the model
    // reply now waits in the input queue when the version request starts.
    bus().advanceMs(100);
    NBFocuserVersion version;
    EXPECT_EQ(NBFocuserGetVersion(id, &version), NB_SUCCESS);  // the late model reply is not taken for it
}

TEST_F(Exchange, CommandTurnsTheStatusByteIntoTheResult) {
    // Zero is success and any other status a failure; 1 and 255 are the two ends of that range.
    for (auto [status, expected] : {std::pair{0, NB_SUCCESS}, {1, NB_ERROR_FAILED}, {255, NB_ERROR_FAILED}}) {
        locked([&, status = status] { device->faults.commandStatus[0x11] = static_cast<std::uint8_t>(status); });
        clearLog();
        Frame request = Frame::make(0x11, 4);
        EXPECT_EQ(onFocuser([&](nbf::CNBFocuser& f) { return f.Command(request); }), expected) << status;
        EXPECT_TRUE(logLines().empty());
    }
}

TEST_F(Exchange, AFailedCommandIsLoggedWithItsCodeInDecimal) {
    locked([&] { device->faults.silent = true; });
    // Code 0x36 is logged as 54, and 0x11 further down as 17.
    Frame request = Frame::make(0x36, 4);
    EXPECT_EQ(onFocuser([&](nbf::CNBFocuser& f) { return f.Command(request); }), NB_ERROR_COMMUNICATION);
    EXPECT_TRUE(logged("NBFocuser:CNBFocuser::Command() Command failed, code = 54\n"));
    // The silence has to end first, or the exchange would time out before reaching the length
    // check.
    locked([&] {
        device->faults.silent = false;
        device->faults.replyLength = 2;
    });
    EXPECT_EQ(onFocuser([&](nbf::CNBFocuser& f) { return f.Command(Frame::make(0x11, 4)); }),
              NB_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(logged("NBFocuser:CNBFocuser::Command() Command failed, code = 17\n"));
}

TEST(Generation, BoundaryIsCompareUnsigned) {
    using nbf::Generation;
    struct Case {
        std::uint32_t version;
        Generation generation;
    };
    // A signed comparison would put 0x80000000 and 0xFFFFFFFF below the boundary and call them
    // generation 1. Zero is a case of its own and not the lowest version of generation 1.
    for (const Case c : {Case{0, Generation::None}, Case{1, Generation::One}, Case{0x10000300, Generation::One},
                         Case{0x10000301, Generation::Two}, Case{0x80000000, Generation::Two},
                         Case{0xFFFFFFFF, Generation::Two}})
        EXPECT_EQ(nbf::generationOf(c.version), c.generation) << std::hex << c.version;
}

class Identity : public SimFixture {};

TEST_F(Identity, TheModelComesBackAs32BytesAndAZero) {
    nbsim::SimIdentity identity;
    // The name fills the whole 32-byte field, so the reply has no terminator and the call must add
    // one. A caller therefore needs 33 bytes, and byte 33 behind them must stay untouched.
    identity.model = std::string(32, 'M');
    const int id = plugAndScan(identity);
    char model[40];
    std::memset(model, 0x5A, sizeof model);
    EXPECT_EQ(NBFocuserGetProductModel(id, model), NB_SUCCESS);
    EXPECT_EQ(std::string(model, 32), std::string(32, 'M'));
    EXPECT_EQ(model[32], '\0');
    EXPECT_EQ(model[33], 0x5A);
}

TEST_F(Identity, AFullBuildTextIsLoggedWithExactlyItsTwentyFourCharacters) {
    nbsim::SimIdentity identity;
    identity.protocolVersion = 0x10000301;
    identity.hardwareVersion = 0xFF0102AB;
    identity.firmwareVersion = 0x01020304;
    identity.buildText = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // cut to the 24-byte field
    const int id = plugAndScan(identity);
    // Versions print their upper three bytes in decimal and leave out the lowest: 0xFF0102AB gives
    // 255.1.2.
    const std::string line =
        "NBFocuser:CNBFocuser::GetVersion() Protocal version = 16.0.3, hardware version = 255.1.2, firmware version "
        "= 1.2.3, built ABCDEFGHIJKLMNOPQRSTUVWX\n";
    EXPECT_TRUE(logged(line));
    NBFocuserVersion version;
    EXPECT_EQ(NBFocuserGetVersion(id, &version), NB_SUCCESS);
    // Once from the scan and once from the call above.
    EXPECT_EQ(countLines(line), 2);
    EXPECT_EQ(version.hardwareVersion, 0xFF0102ABu);
    // A full 24-byte field has no terminating zero, so it is compared by length and not as a
    // string.
    EXPECT_EQ(std::memcmp(version.buildText, "ABCDEFGHIJKLMNOPQRSTUVWX", 24), 0);
}

TEST_F(Identity, VersionIsAskedAfreshWhileTheGenerationStays) {
    auto device = plug(larkIdentity(0x10000300));
    const int id = scan().ids.at(0);
    // Changed after the scan, so the focuser object has already settled on generation 1.
    locked([&] { device->firmware.protocolVersion = 0x10000301; });  // generation 2
    NBFocuserVersion version;
    EXPECT_EQ(NBFocuserGetVersion(id, &version), NB_SUCCESS);
    EXPECT_EQ(version.protocolVersion, 0x10000301u);
    nbf::platform::LockGuard guard(nbf::registryLock);
    // The caller sees the new version number, yet the object keeps the generation from its scan.
    EXPECT_EQ(nbf::findFocuser(id)->generation(), nbf::Generation::One);
}

TEST_F(Identity, TheFocuserWorksWithoutItsCrossProcessLockWhenItCannotBeOpened) {
    auto device = plug();
    // This has to come between plugging and scanning, because the scan creates the focuser object,
    // which opens the lock.
    locked([&] { device->faults.failLockOpen = true; });
    const int id = scan().ids.at(0);
    EXPECT_EQ(countLines("NBFocuser:CNBFocuser::CNBFocuser() Failed to create GlobalLock\n"), 1);
    char model[33];
    EXPECT_EQ(NBFocuserGetProductModel(id, model), NB_SUCCESS);
    EXPECT_STREQ(model, "NimboFocuserLark");
    // An exchange must skip the missing lock and not try it and log a failure.
    for (const std::string& line : logLines()) EXPECT_EQ(line.find("GlobalLock failed"), std::string::npos) << line;
}

}  // namespace

namespace {

TEST_F(Exchange, ADeviceThatNeverStopsSendingDoesNotHangTheDrain) {
    // Every report it is asked for, it has: the drain must give up and go on.
    static const nbf::HidBackend* sim = &nbf::hidBackend();
    static nbf::HidBackend flooding = *sim;
    flooding.readTimeout = [](hid_device* d, unsigned char* data, size_t n, int ms) {
        // The drain polls with a zero time-out, so only it is flooded. Waits for a reply have a
        // positive time-out and go to the simulation, which lets the call succeed once the drain
        // gives up.
        if (ms == 0) {
            std::memset(data, 0x7E, n);
            return 64;
        }
        return sim->readTimeout(d, data, n, ms);
    };
    nbf::setHidBackend(&flooding);
    char model[33];
    const int result = NBFocuserGetProductModel(id, model);
    // Restored before the checks, so the shared backend is the simulation again whatever they
    // find.
    nbf::setHidBackend(sim);
    EXPECT_EQ(result, NB_SUCCESS);
    EXPECT_STREQ(model, "NimboFocuserLark");
}

}  // namespace
