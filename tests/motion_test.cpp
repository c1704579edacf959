// Motion commands: their frames on the wire, the status byte, failures, and
// the simulated focuser's movement seen through the status record.
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>

#include "support/fault_case.h"
#include "support/sim_fixture.h"

using namespace nbtest;

namespace {

// Each test calls the public C functions on one simulated focuser, then checks either the bytes
// that reached the device or the position and flags read back with NBFocuserGetStatus. SetUp
// starts that focuser first, so the tests can use id and device straight away. Movement follows
// the simulated bus's clock, which the tests push on with bus().advanceMs, so the expected
// positions are exact numbers and not ranges. The status-byte and failure tests share one table of
// commands and inject faults through the device's fault settings.
class Motion : public OneFocuser {
protected:
    void SetUp() override {
        OneFocuser::SetUp();
        start(larkIdentity(0x11000000));  // generation 2: the direction in statusByte14
    }
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed
    // call the test goes on with the record, which starts zeroed.
    NBFocuserStatus status() {
        NBFocuserStatus s{};
        EXPECT_EQ(NBFocuserGetStatus(id, &s), NB_SUCCESS);
        return s;
    }
    // Signed, since positions can go below zero. Each call asks the device again, so two reads
    // around advanceMs can differ.
    std::int32_t position() { return static_cast<std::int32_t>(status().statusInt10); }
    bool moving() { return status().statusByte8 != 0; }
};

// The code is the first byte of the request. It also serves as the index for an injected status
// byte and, in decimal, as the number in the log line.
struct MotionCall {
    const char* name;
    std::function<int(int)> call;
    std::uint8_t code;
};

const std::vector<MotionCall>& motionCalls() {
    static const std::vector<MotionCall> calls = {
        {"Move", [](int id) { return NBFocuserMove(id, 500); }, 0x35},
        {"MoveTo", [](int id) { return NBFocuserMoveTo(id, 500); }, 0x36},
        {"StopMove", [](int id) { return NBFocuserStopMove(id); }, 0x37},
        {"SyncPosition", [](int id) { return NBFocuserSyncPosition(id, 500); }, 0x38},
        {"SetZeroPosition", [](int id) { return NBFocuserSetZeroPosition(id); }, 0x34},
        {"ClearStall", [](int id) { return NBFocuserClearStall(id); }, 0x3D},
        {"FactoryReset", [](int id) { return NBFocuserFactoryReset(id); }, 0x33},
    };
    return calls;
}

// A frame is the command code, the payload length, then the payload with its high byte first: 500
// is 0x01F4. Move sends a direction byte (1 for zero and up, 0 for negative) and then the
// magnitude, so INT_MIN goes out as 0x80000000, a magnitude that no int can hold. MoveTo and
// SyncPosition send the signed value itself, so -1 is four 0xFF bytes.
TEST_F(Motion, EachRequestGoesOutByteForByte) {
    struct Case {
        const char* name;
        std::function<int(int)> call;
        Bytes frame;
    };
    const Case cases[] = {
        {"move 500", [](int i) { return NBFocuserMove(i, 500); }, {0x35, 0x05, 0x01, 0x00, 0x00, 0x01, 0xF4}},
        {"move -500", [](int i) { return NBFocuserMove(i, -500); }, {0x35, 0x05, 0x00, 0x00, 0x00, 0x01, 0xF4}},
        {"move 0", [](int i) { return NBFocuserMove(i, 0); }, {0x35, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}},
        {"move -1", [](int i) { return NBFocuserMove(i, -1); }, {0x35, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01}},
        {"move max", [](int i) { return NBFocuserMove(i, INT_MAX); }, {0x35, 0x05, 0x01, 0x7F, 0xFF, 0xFF, 0xFF}},
        {"move min", [](int i) { return NBFocuserMove(i, INT_MIN); }, {0x35, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00}},
        {"move to 500", [](int i) { return NBFocuserMoveTo(i, 500); }, {0x36, 0x04, 0x00, 0x00, 0x01, 0xF4}},
        {"move to -1", [](int i) { return NBFocuserMoveTo(i, -1); }, {0x36, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"stop", [](int i) { return NBFocuserStopMove(i); }, {0x37, 0x00}},
        {"sync 0", [](int i) { return NBFocuserSyncPosition(i, 0); }, {0x38, 0x04, 0x00, 0x00, 0x00, 0x00}},
        {"sync min", [](int i) { return NBFocuserSyncPosition(i, INT_MIN); }, {0x38, 0x04, 0x80, 0x00, 0x00, 0x00}},
        {"zero", [](int i) { return NBFocuserSetZeroPosition(i); }, {0x34, 0x00}},
        {"clear stall", [](int i) { return NBFocuserClearStall(i); }, {0x3D, 0x00}},
        {"factory reset", [](int i) { return NBFocuserFactoryReset(i); }, {0x33, 0x00}},
    };
    for (const Case& c : cases) {
        // Drops the frames of set-up and of the previous case. Comparing with a one-element list
        // then also proves that the call sent exactly one frame.
        clearSent(device);
        EXPECT_EQ(c.call(id), NB_SUCCESS) << c.name;
        EXPECT_EQ(sent(device), std::vector<Bytes>{c.frame}) << c.name << ": " << hex(sent(device).at(0));
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(Motion, TheStatusByteGivesTheResultWithoutALogLine) {
    for (const MotionCall& c : motionCalls()) {
        for (auto [statusByte, expected] : {std::pair{0, NB_SUCCESS}, {1, NB_ERROR_FAILED}, {255, NB_ERROR_FAILED}}) {
            // The init-capture makes a copy because C++17 does not let a lambda capture a
            // structured binding by name.
            locked([&, s = statusByte] { device->faults.commandStatus[c.code] = static_cast<std::uint8_t>(s); });
            EXPECT_EQ(c.call(id), expected) << c.name << " status " << statusByte;
        }
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(Motion, AFailedExchangeIsLoggedWithTheCommandCodeInDecimal) {
    // No reply counts as a communication error, while a malformed reply gives invalid parameter.
    // Reply code 0x01 matches none of the commands in the table.
    const FaultCase failures[] = {
        {"silent", [](nbsim::SimFaults& f) { f.silent = true; }, NB_ERROR_COMMUNICATION},
        {"wrong length", [](nbsim::SimFaults& f) { f.replyLength = 2; }, NB_ERROR_INVALID_PARAMETER},
        {"wrong code", [](nbsim::SimFaults& f) { f.replyCode = 0x01; }, NB_ERROR_INVALID_PARAMETER},
    };
    for (const FaultCase& failure : failures) {
        useFault(device, failure);
        for (const MotionCall& c : motionCalls()) {
            clearLog();
            EXPECT_EQ(c.call(id), failure.result) << c.name << ", " << failure.name;
            // Exactly one line per failed call, hence the clearing before each. For Move, 0x35 is
            // logged as 53; to_string promotes the byte to int, so it prints as a number.
            EXPECT_EQ(countLines("NBFocuser:CNBFocuser::Command() Command failed, code = " + std::to_string(c.code) +
                                 "\n"),
                      1)
                << c.name << ", " << failure.name;
        }
    }
}

// The simulated focuser covers one step per millisecond: 400 ms gives 400, and 600 more reach
// 1000. The relative move of -300 then passes 900 after 100 ms and stays at 700, although the
// clock runs 800 ms longer than it needs.
TEST_F(Motion, AMoveTakesTimeAndEndsAtItsTarget) {
    EXPECT_EQ(NBFocuserMoveTo(id, 1000), NB_SUCCESS);
    EXPECT_EQ(position(), 0);
    EXPECT_TRUE(moving());
    bus().advanceMs(400);
    EXPECT_EQ(position(), 400);
    EXPECT_TRUE(moving());
    bus().advanceMs(600);
    EXPECT_EQ(position(), 1000);
    EXPECT_FALSE(moving());

    EXPECT_EQ(NBFocuserMove(id, -300), NB_SUCCESS);
    bus().advanceMs(100);
    EXPECT_EQ(position(), 900);
    EXPECT_EQ(status().statusByte14, 0u);  // inward
    bus().advanceMs(1000);
    EXPECT_EQ(position(), 700);
    EXPECT_FALSE(moving());
}

TEST_F(Motion, StopHaltsWhereItIs) {
    EXPECT_EQ(NBFocuserMove(id, 1000), NB_SUCCESS);
    bus().advanceMs(250);
    EXPECT_EQ(NBFocuserStopMove(id), NB_SUCCESS);
    // Long enough to have finished the remaining 750 steps, so a position still at 250 shows that
    // the move was dropped.
    bus().advanceMs(1000);
    EXPECT_EQ(position(), 250);
    EXPECT_FALSE(moving());
}

TEST_F(Motion, SyncAndZeroSetThePositionAndEndAMove) {
    EXPECT_EQ(NBFocuserSyncPosition(id, 5000), NB_SUCCESS);
    EXPECT_EQ(position(), 5000);
    EXPECT_EQ(NBFocuserMove(id, 100), NB_SUCCESS);
    bus().advanceMs(50);
    EXPECT_EQ(position(), 5050);
    EXPECT_EQ(NBFocuserSetZeroPosition(id), NB_SUCCESS);
    // Had the move survived the zeroing, its remaining 50 steps would show up in the position by
    // now.
    bus().advanceMs(1000);
    EXPECT_EQ(position(), 0);
    EXPECT_FALSE(moving());
}

TEST_F(Motion, AStalledFocuserRefusesMovesUntilTheStallIsCleared) {
    EXPECT_EQ(NBFocuserMoveTo(id, 1000), NB_SUCCESS);
    bus().advanceMs(100);
    locked([&] { device->firmware.stall(bus().nowMs()); });
    EXPECT_EQ(status().statusByte9, 1u);
    EXPECT_EQ(NBFocuserMove(id, 10), NB_ERROR_FAILED);
    // The refused move must leave no trace, and the interrupted one must not carry on: the
    // position stays at the 100 steps made before the stall.
    bus().advanceMs(1000);
    EXPECT_EQ(position(), 100);

    EXPECT_EQ(NBFocuserClearStall(id), NB_SUCCESS);
    EXPECT_EQ(status().statusByte9, 0u);
    EXPECT_EQ(NBFocuserMove(id, 10), NB_SUCCESS);
    // Ten steps from 100 give 110, so the new move starts where the focuser stalled and the old
    // target of 1000 is forgotten.
    bus().advanceMs(10);
    EXPECT_EQ(position(), 110);
}

TEST_F(Motion, FactoryResetRestoresConfigurationAndNamesButNotTheSerialNumber) {
    NBFocuserConfig factory{}, changed{};
    ASSERT_EQ(NBFocuserGetConfig(id, &factory), NB_SUCCESS);
    // Starting from the device's own values means that only the two fields set below differ from
    // the factory record.
    changed = factory;
    changed.configInt0 = 42;
    changed.configByte24 = 7;
    ASSERT_EQ(NBFocuserSetConfig(id, &changed), NB_SUCCESS);
    // Sized for reading too: the same buffer receives both names after the reset.
    char name[33] = "renamed";
    ASSERT_EQ(NBFocuserSetFriendlyName(id, name), NB_SUCCESS);
    ASSERT_EQ(NBFocuserSetBluetoothName(id, name), NB_SUCCESS);
    char serial[33] = {};
    // The serial number is written through the friendly-name call, marked by the prefix. The
    // prefix is not stored, as the last check reads back only NEW-SERIAL.
    std::snprintf(serial, sizeof serial, "%sNEW-SERIAL", NBFOCUSER_SERIAL_WRITE_PREFIX);
    ASSERT_EQ(NBFocuserSetFriendlyName(id, serial), NB_SUCCESS);

    EXPECT_EQ(NBFocuserFactoryReset(id), NB_SUCCESS);
    NBFocuserConfig after{};
    ASSERT_EQ(NBFocuserGetConfig(id, &after), NB_SUCCESS);
    // Compares the whole record, so the reset must restore the two changed fields and leave the
    // others at their factory values.
    EXPECT_EQ(std::memcmp(&after, &factory, sizeof after), 0);
    ASSERT_EQ(NBFocuserGetFriendlyName(id, name), NB_SUCCESS);
    EXPECT_STREQ(name, "Simulated focuser");
    ASSERT_EQ(NBFocuserGetBluetoothName(id, name), NB_SUCCESS);
    EXPECT_STREQ(name, "NBF-SIM");
    ASSERT_EQ(NBFocuserGetSerialNumber(id, serial), NB_SUCCESS);
    EXPECT_STREQ(serial, "NEW-SERIAL");
}

}  // namespace
