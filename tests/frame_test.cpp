// The call frame, the library-wide calls and the log.
#include <cstring>
#include <functional>

#include "frame/log.h"
#include "registry/registry.h"
#include "support/sim_fixture.h"

using namespace nbtest;

namespace {

// Drives the exported calls against a simulated focuser and checks the rules they share: which
// argument is checked first, what goes over the wire and what reaches the log. The usual path is
// to plug in a device, scan for its id, then clear the recorded traffic or log, because what the
// scan left there would count against the call under test. perDeviceCalls() is the table that both
// tests of unknown ids walk. The tests of the log share one library-wide level, so the order in
// which they set it matters.
class Frame : public SimFixture {};

// Every per-device export built so far, called with the given id.
struct PerDeviceCall {
    const char* name;
    std::function<int(int)> call;
};

std::vector<PerDeviceCall> perDeviceCalls() {
    // Static, so that the lambdas can use them without a capture and they outlive this function.
    // They are valid, zeroed arguments: a call that gets past the id check would meet no null
    // pointer that could explain a refusal. A new per-device export needs a row here to be covered
    // by the id tests.
    static char text[64];
    static NBFocuserVersion version;
    static NBFocuserStatus status;
    static NBFocuserConfig config;
    return {
        {"Open", [](int id) { return NBFocuserOpen(id); }},
        {"Close", [](int id) { return NBFocuserClose(id); }},
        {"GetProductModel", [](int id) { return NBFocuserGetProductModel(id, text); }},
        {"GetVersion", [](int id) { return NBFocuserGetVersion(id, &version); }},
        {"Move", [](int id) { return NBFocuserMove(id, 10); }},
        {"MoveTo", [](int id) { return NBFocuserMoveTo(id, 10); }},
        {"StopMove", [](int id) { return NBFocuserStopMove(id); }},
        {"SyncPosition", [](int id) { return NBFocuserSyncPosition(id, 10); }},
        {"SetZeroPosition", [](int id) { return NBFocuserSetZeroPosition(id); }},
        {"ClearStall", [](int id) { return NBFocuserClearStall(id); }},
        {"FactoryReset", [](int id) { return NBFocuserFactoryReset(id); }},
        {"GetStatus", [](int id) { return NBFocuserGetStatus(id, &status); }},
        {"GetConfig", [](int id) { return NBFocuserGetConfig(id, &config); }},
        {"SetConfig", [](int id) { return NBFocuserSetConfig(id, &config); }},
        {"GetSerialNumber", [](int id) { return NBFocuserGetSerialNumber(id, text); }},
        {"GetFriendlyName", [](int id) { return NBFocuserGetFriendlyName(id, text); }},
        {"SetFriendlyName", [](int id) { return NBFocuserSetFriendlyName(id, text); }},
        {"GetBluetoothName", [](int id) { return NBFocuserGetBluetoothName(id, text); }},
        {"SetBluetoothName", [](int id) { return NBFocuserSetBluetoothName(id, text); }},
        // A package too short to be one: the id is still checked first.
        {"FirmwareUpgrade", [](int id) { return NBFocuserFirmwareUpgrade(id, reinterpret_cast<unsigned char*>(text), 4); }},
        {"Upgrade", [](int id) { return NBFocuserUpgrade(id); }},
    };
}

TEST_F(Frame, UnknownIdGivesInvalidIdWithoutLogOrTraffic) {
    auto device = plug();
    const int id = scan().ids.at(0);
    clearSent(device);
    clearLog();
    for (const PerDeviceCall& c : perDeviceCalls()) {
        // The id next to the real one, a negative one and one far beyond any table, to catch a
        // lookup that checks one bound only.
        for (int unknown : {id + 1, -1, 1 << 30}) EXPECT_EQ(c.call(unknown), NB_ERROR_INVALID_ID) << c.name;
    }
    EXPECT_TRUE(sent(device).empty());
    EXPECT_TRUE(logLines().empty());
}

TEST_F(Frame, EveryCallBeforeAnyScanGivesInvalidId) {
    for (const PerDeviceCall& c : perDeviceCalls())
        for (int id : {0, 1, 31}) EXPECT_EQ(c.call(id), NB_ERROR_INVALID_ID) << c.name;
}

// Closing sends nothing and does not forget the id: the model can still be read afterwards, and a
// second close succeeds as well.
TEST_F(Frame, CloseKeepsTheFocuserUsable) {
    auto device = plug();
    const int id = scan().ids.at(0);
    clearSent(device);
    EXPECT_EQ(NBFocuserClose(id), NB_SUCCESS);
    EXPECT_TRUE(sent(device).empty());
    // Room for 32 characters and the terminating zero.
    char model[33];
    EXPECT_EQ(NBFocuserGetProductModel(id, model), NB_SUCCESS);
    EXPECT_EQ(NBFocuserClose(id), NB_SUCCESS);
}

TEST_F(Frame, OpenSendsTheTickLeastSignificantByteFirst) {
    auto device = plug();
    const int id = scan().ids.at(0);
    clearSent(device);
    // Read on both sides of the call, so the tick sent can be checked against a range without
    // stopping the clock.
    const std::uint32_t before = nbf::platform::tickCount();
    EXPECT_EQ(NBFocuserOpen(id), NB_SUCCESS);
    const std::uint32_t after = nbf::platform::tickCount();

    const auto frames = sent(device);
    // Opening makes two exchanges: 0x11 with the four tick bytes, then 0x10 with no payload.
    ASSERT_EQ(frames.size(), 2u);
    const Bytes& setTicks = frames[0];
    ASSERT_EQ(setTicks.size(), 6u) << hex(setTicks);
    EXPECT_EQ(setTicks[0], 0x11);
    EXPECT_EQ(setTicks[1], 4);
    // A tick of 0x12345678 arrives as 78 56 34 12. The top byte is widened to unsigned first; as a
    // plain int, a byte of 0x80 or more shifted by 24 would reach the sign bit.
    const std::uint32_t tick = setTicks[2] | setTicks[3] << 8 | setTicks[4] << 16 | std::uint32_t{setTicks[5]} << 24;
    EXPECT_GE(tick, before);
    EXPECT_LE(tick, after);
    EXPECT_EQ(frames[1], (Bytes{0x10, 0x00}));
    EXPECT_EQ(locked([&] { return device->firmware.hostTicks; }), tick);
}

TEST_F(Frame, OpenOnASilentFocuserSucceedsAfterTwoLoggedFailures) {
    auto device = plug();
    const int id = scan().ids.at(0);
    // Silenced after the scan, which has to find the focuser and give it an id.
    locked([&] { device->faults.silent = true; });
    clearLog();
    EXPECT_EQ(NBFocuserOpen(id), NB_SUCCESS);
    // Both exchanges of the open fail and log their two lines each. Command() adds its line once,
    // for 0x11 (17 in decimal); the 0x10 request fails without one. The open still reports
    // success.
    EXPECT_EQ(countLines("NBFocuser:CNBFocuser::Query() Query() failed, retry count = 0\n"), 2);
    EXPECT_EQ(countLines("NBFocuser:CNBFocuser::Command() Command failed, code = 17\n"), 1);
    EXPECT_EQ(countLines("NBFocuser:CNBFocuser::_Query() HID read data failed, ret = 0\n"), 2);
}

TEST_F(Frame, SdkVersionIsSixBytes) {
    char buffer[32];
    // A known byte everywhere, so that a write past the five characters and their zero shows up at
    // buffer[6]. The comparison of 6 bytes includes the zero.
    std::memset(buffer, 0x5A, sizeof buffer);
    EXPECT_EQ(NBFocuserGetSDKVersion(buffer), NB_SUCCESS);
    EXPECT_EQ(std::memcmp(buffer, "2.0.2", 6), 0);
    EXPECT_EQ(buffer[6], 0x5A);
}

TEST_F(Frame, LogLevelAcceptsZeroToThreeAndKeepsTheOldLevelOtherwise) {
    for (int level : {0, 1, 2, 3}) {
        EXPECT_EQ(NBFocuserSetLogLevel(level), NB_SUCCESS);
        EXPECT_EQ(nbf::logLevel.load(), level);
    }
    // The loop above ends at level 3, which is therefore the level each refused value must leave
    // in place.
    for (int bad : {4, -1, 1000, INT32_MIN}) {
        EXPECT_EQ(NBFocuserSetLogLevel(bad), NB_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(nbf::logLevel.load(), 3);
    }
}

TEST_F(Frame, LogLevelsFilterErrorAndInformationLines) {
    struct Case {
        int level;
        bool error, info;
    };
    // Errors appear from level 1 and information from level 2; level 3 adds nothing for these two.
    // The level is part of each text, so a line can be matched to its round.
    for (const Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, true, true}, Case{3, true, true}}) {
        NBFocuserSetLogLevel(c.level);
        clearLog();
        nbf::LogError("Test", "error %d\n", c.level);
        nbf::LogInfo("Test", "info %d\n", c.level);
        EXPECT_EQ(logged("NBFocuser:Test() error " + std::to_string(c.level) + "\n"), c.error) << c.level;
        EXPECT_EQ(logged("NBFocuser:Test() info " + std::to_string(c.level) + "\n"), c.info) << c.level;
    }
}

TEST_F(Frame, ALongLineIsCutTo1023CharactersWithItsPrefix) {
    const std::string longText(3000, 'x');
    nbf::LogError("CNBFocuser::_Query", "%s\n", longText.c_str());
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    // The prefix counts towards the limit: "NBFocuser:CNBFocuser::_Query() " is 31 characters,
    // which leaves 992 for the text.
    EXPECT_EQ(lines[0].size(), 1023u);
    EXPECT_EQ(lines[0].rfind("NBFocuser:CNBFocuser::_Query() xxx", 0), 0u);
}

TEST_F(Frame, DeviceTextIsNeverUsedAsAFormat) {
    nbsim::SimIdentity identity;
    // The scan itself reads and logs the version, so this text reaches the log without a further
    // call. Taken as a format, its %s and %n would read and write through arguments that do not
    // exist; it must come out letter for letter.
    identity.buildText = "%s%n%s%n";
    plug(identity);
    scan();
    EXPECT_TRUE(logged(
        "NBFocuser:CNBFocuser::GetVersion() Protocal version = 2.0.1, hardware version = 1.0.0, firmware version = "
        "1.2.3, built %s%n%s%n\n"));
}

TEST_F(Frame, NullPointersAreRefusedAfterTheIdCheck) {
    auto device = plug();
    const int id = scan().ids.at(0);
    clearSent(device);
    const std::function<int(int)> nullCalls[] = {
        [](int i) { return NBFocuserGetProductModel(i, nullptr); },
        [](int i) { return NBFocuserGetVersion(i, nullptr); },
        [](int i) { return NBFocuserGetStatus(i, nullptr); },
        [](int i) { return NBFocuserGetConfig(i, nullptr); },
        [](int i) { return NBFocuserSetConfig(i, nullptr); },
        [](int i) { return NBFocuserGetSerialNumber(i, nullptr); },
        [](int i) { return NBFocuserGetFriendlyName(i, nullptr); },
        [](int i) { return NBFocuserSetFriendlyName(i, nullptr); },
        [](int i) { return NBFocuserGetBluetoothName(i, nullptr); },
        [](int i) { return NBFocuserSetBluetoothName(i, nullptr); },
    };
    // The same null pointer with a wrong id gives the id error, which fixes the order of the two
    // checks. The empty traffic at the end shows that the pointer is checked before any request
    // goes out.
    for (const auto& call : nullCalls) {
        EXPECT_EQ(call(id), NB_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(call(id + 1), NB_ERROR_INVALID_ID);
    }
    EXPECT_EQ(NBFocuserGetSDKVersion(nullptr), NB_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(sent(device).empty());
}

}  // namespace
