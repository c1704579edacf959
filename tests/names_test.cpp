// Serial number and names: 33-byte getter buffers, 32-byte setter reads and
// the serial-number write mode of the friendly-name setter.
#include <array>
#include <cctype>
#include <cstring>
#include <functional>

#include "support/fault_case.h"
#include "support/sim_fixture.h"

using namespace nbtest;

namespace {

using Buffer = std::array<char, 64>;

// Calls the three name getters and two name setters on one simulated focuser and compares both
// ends: the caller's buffer, and the frames or fields on the device's side. A test prepares or
// reads the simulated firmware inside locked(), and where it compares traffic it calls clearSent()
// first, so that the expected list holds exactly one frame. Buffers are 64 bytes long, which
// leaves room behind the 32-byte field to see how far a getter writes.
class Names : public OneFocuser {
protected:
    void SetUp() override {
        OneFocuser::SetUp();
        start();
    }
};

// Eight characters long: the cases below treat seven as too short, and of the 32 bytes a setter
// reads, 24 remain for the serial number.
const std::string kPrefix = NBFOCUSER_SERIAL_WRITE_PREFIX;

// A caller's buffer: text, then filler up to its end.
Buffer buffer(const std::string& text, char filler = '\0') {
    Buffer b;
    b.fill(filler);
    // The copy has no bound, so text must fit in 64 bytes. With the default filler the text ends
    // in a zero; with any other filler no zero follows it.
    std::memcpy(b.data(), text.data(), text.size());
    return b;
}

// A 32-byte text request as it goes out.
Bytes frame(std::uint8_t code, const char* bytes32) {
    Bytes f(34, 0);
    f[0] = code;
    f[1] = 0x20;
    // Reads 32 bytes whatever the text's length, so the source must be at least that long; a
    // Buffer is. With the code and the length byte 0x20 this makes 34 bytes.
    std::memcpy(f.data() + 2, bytes32, 32);
    return f;
}

struct Getter {
    const char* name;
    std::function<int(int, char*)> call;
    // A member pointer lets one loop set the very field that a getter should return, through
    // device->firmware.*g.field.
    nbsim::TextField nbsim::SimFocuser::*field;
    std::uint8_t code;
};

const Getter kGetters[] = {
    {"serial number", NBFocuserGetSerialNumber, &nbsim::SimFocuser::serialNumber, 0x03},
    {"friendly name", NBFocuserGetFriendlyName, &nbsim::SimFocuser::friendlyName, 0x04},
    {"Bluetooth name", NBFocuserGetBluetoothName, &nbsim::SimFocuser::bluetoothName, 0x06},
};

TEST_F(Names, AGetterHandsBackTheWholeFieldAndAZero) {
    nbsim::TextField full;
    // No zero anywhere in the 32 bytes, so the zero expected at out[32] can only come from the
    // getter.
    full.fill('N');
    nbsim::TextField shortText{};
    std::memcpy(shortText.data(), "abc", 3);
    shortText[20] = 'Z';  // behind the text's zero, still part of the field
    for (const Getter& g : kGetters) {
        for (const nbsim::TextField& field : {full, shortText}) {
            locked([&] { device->firmware.*g.field = field; });
            clearSent(device);
            // The filler is neither zero nor a letter used in the fields, so a byte the getter did
            // not touch stays recognisable.
            Buffer out = buffer("", 0x5A);
            EXPECT_EQ(g.call(id, out.data()), NB_SUCCESS) << g.name;
            EXPECT_EQ(std::memcmp(out.data(), field.data(), 32), 0) << g.name;
            EXPECT_EQ(out[32], '\0') << g.name;
            // Index 32 holds the added zero and index 33 is still filler: the getter wrote 33
            // bytes and stopped there.
            EXPECT_EQ(out[33], 0x5A) << g.name;
            // A read request is two bytes, the code and a zero length.
            EXPECT_EQ(sent(device), std::vector<Bytes>{Bytes({g.code, 0x00})}) << g.name;
        }
    }
}

TEST_F(Names, OnlyTheSerialNumberIsLoggedAndOnlyAtLevelTwoOnSuccess) {
    Buffer out;
    EXPECT_EQ(NBFocuserGetSerialNumber(id, out.data()), NB_SUCCESS);
    EXPECT_EQ(NBFocuserGetFriendlyName(id, out.data()), NB_SUCCESS);
    EXPECT_EQ(NBFocuserGetBluetoothName(id, out.data()), NB_SUCCESS);
    // The whole log is compared, so this one line also shows that the other two getters logged
    // nothing.
    EXPECT_EQ(logLines(), std::vector<std::string>{"NBFocuser:CNBFocuser::GetSerialNumber() Serial number NBF-SIM-0001\n"});

    NBFocuserSetLogLevel(1);
    // The line from the first part would otherwise still be there and hide what level 1 does.
    clearLog();
    EXPECT_EQ(NBFocuserGetSerialNumber(id, out.data()), NB_SUCCESS);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(Names, AFailedReadWritesNothing) {
    // The two failures give different codes: no answer is a communication error, while an answer
    // of 31 bytes instead of 32 is an invalid parameter.
    const FaultCase failures[] = {
        {"silent", [](nbsim::SimFaults& f) { f.silent = true; }, NB_ERROR_COMMUNICATION},
        {"wrong length", [](nbsim::SimFaults& f) { f.replyLength = 31; }, NB_ERROR_INVALID_PARAMETER},
    };
    for (const FaultCase& failure : failures) {
        useFault(device, failure);
        for (const Getter& g : kGetters) {
            clearLog();
            Buffer out = buffer("", 0x5A);
            EXPECT_EQ(g.call(id, out.data()), failure.result) << g.name << ", " << failure.name;
            // Compares all 64 bytes, so even the closing zero at index 32 must not be written when
            // the read fails.
            EXPECT_EQ(out, buffer("", 0x5A)) << g.name << ", " << failure.name;
            EXPECT_FALSE(logged("NBFocuser:CNBFocuser::GetSerialNumber() Serial number NBF-SIM-0001\n"));
        }
    }
}

TEST_F(Names, ASetterSendsAllThirtyTwoBytesTheOnesBehindTheZeroIncluded) {
    // Together with the next line this gives "abc", a zero, then 'x' to the end. The request must
    // carry 28 of those 'x' bytes, which a string copy stopping at the zero would lose.
    Buffer in = buffer("abc", 'x');
    in[3] = '\0';
    struct Setter {
        std::function<int(int, const char*)> call;
        nbsim::TextField nbsim::SimFocuser::*field;
        std::uint8_t code;
    };
    for (const Setter& s : {Setter{NBFocuserSetFriendlyName, &nbsim::SimFocuser::friendlyName, 0x05},
                            Setter{NBFocuserSetBluetoothName, &nbsim::SimFocuser::bluetoothName, 0x07}}) {
        clearSent(device);
        EXPECT_EQ(s.call(id, in.data()), NB_SUCCESS);
        EXPECT_EQ(sent(device), std::vector<Bytes>{frame(s.code, in.data())});
        // The lambda returns the field by value, so the comparison works on bytes taken under the
        // lock.
        EXPECT_EQ(std::memcmp(locked([&] { return device->firmware.*s.field; }).data(), in.data(), 32), 0);
    }
}

TEST_F(Names, AFriendlyNameThatBeginsWithTheKeyWritesTheSerialNumber) {
    std::string lower = kPrefix;
    // tolower() is undefined for negative values other than EOF, which a plain char may hold,
    // hence the cast to unsigned char.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // buffer() pads the serial number with zeros, so the expected frame has zeros where the key's
    // removal leaves the text shorter than 32 bytes.
    auto serialFrame = [](const std::string& serial) { return frame(0x39, buffer(serial).data()); };
    struct Case {
        const char* name;
        Buffer in;
        Bytes expected;
    };
    // The key must match in full and in letter case, or the text goes out unchanged as a friendly
    // name (0x05). On a match the key is cut off and the rest moves to the front: "SN-0123456" is
    // followed by 22 zeros. In the last case the caller's buffer is 'A' up to byte 64, yet just 24
    // are sent, because reading stops at byte 32 and 8 of those were the key.
    const Case cases[] = {
        {"other letter case", buffer(lower + "SN-1"), frame(0x05, buffer(lower + "SN-1").data())},
        {"seven characters", buffer(kPrefix.substr(0, 7)), frame(0x05, buffer(kPrefix.substr(0, 7)).data())},
        {"key and ten characters", buffer(kPrefix + "SN-0123456"), serialFrame("SN-0123456")},
        {"key alone", buffer(kPrefix), serialFrame("")},
        {"key and more than 24 characters", buffer(kPrefix, 'A'), serialFrame(std::string(24, 'A'))},
    };
    for (const Case& c : cases) {
        // Restores both fields before each case, so a value written by an earlier case cannot pass
        // for this one's result.
        locked([&] {
            device->firmware.friendlyName = nbsim::textField("unchanged");
            device->firmware.serialNumber = nbsim::textField("old serial");
        });
        clearSent(device);
        EXPECT_EQ(NBFocuserSetFriendlyName(id, c.in.data()), NB_SUCCESS) << c.name;
        EXPECT_EQ(sent(device), std::vector<Bytes>{c.expected}) << c.name << ": " << hex(sent(device).at(0));
        if (c.expected[0] == 0x39) {
            Buffer name, serial;
            EXPECT_EQ(NBFocuserGetFriendlyName(id, name.data()), NB_SUCCESS);
            EXPECT_STREQ(name.data(), "unchanged") << c.name;
            EXPECT_EQ(NBFocuserGetSerialNumber(id, serial.data()), NB_SUCCESS);
            // Skips the code and the length byte of the expected frame, leaving the 32 bytes the
            // device should now hold as its serial number.
            EXPECT_EQ(Bytes(serial.begin(), serial.begin() + 32), Bytes(c.expected.begin() + 2, c.expected.end()))
                << c.name;
        }
    }
}

TEST_F(Names, ASetterReportsTheStatusByteAndLogsAFailedExchangeWithItsCode) {
    struct Case {
        const char* name;
        std::function<int(int, const char*)> call;
        Buffer in;
        std::uint8_t code;
    };
    const Case cases[] = {
        {"friendly name", NBFocuserSetFriendlyName, buffer("name"), 0x05},
        {"Bluetooth name", NBFocuserSetBluetoothName, buffer("name"), 0x07},
        {"serial number", NBFocuserSetFriendlyName, buffer(kPrefix + "SN"), 0x39},
    };
    for (const Case& c : cases) {
        locked([&] {
            // Clears the silence that the previous case switched on; without this the status byte
            // would never arrive.
            device->faults = {};
            device->faults.commandStatus[c.code] = 1;
        });
        clearLog();
        EXPECT_EQ(c.call(id, c.in.data()), NB_ERROR_FAILED) << c.name;
        // A refusal by the device is a completed exchange, so it is reported through the result
        // and not logged.
        EXPECT_TRUE(logLines().empty()) << c.name;
        locked([&] { device->faults.silent = true; });
        // The status byte is still set to 1, but without a reply it is not seen, so the result
        // changes from failed to communication error.
        EXPECT_EQ(c.call(id, c.in.data()), NB_ERROR_COMMUNICATION) << c.name;
        // The code is logged in decimal: 0x39 appears as 57.
        EXPECT_TRUE(logged("NBFocuser:CNBFocuser::Command() Command failed, code = " + std::to_string(c.code) + "\n"))
            << c.name;
    }
}

TEST_F(Names, AllFiveWorkWithoutAProtocolVersion) {
    auto old = plug(larkIdentity(0));
    // The fixture's own focuser is still plugged in, so the newcomer is the last id of the scan.
    const int oldId = scan().ids.back();
    Buffer out;
    const Buffer in = buffer("renamed");
    EXPECT_EQ(NBFocuserGetSerialNumber(oldId, out.data()), NB_SUCCESS);
    EXPECT_STREQ(out.data(), "NBF-SIM-0001");
    EXPECT_EQ(NBFocuserSetFriendlyName(oldId, in.data()), NB_SUCCESS);
    EXPECT_EQ(NBFocuserGetFriendlyName(oldId, out.data()), NB_SUCCESS);
    EXPECT_STREQ(out.data(), "renamed");
    EXPECT_EQ(NBFocuserSetBluetoothName(oldId, in.data()), NB_SUCCESS);
    EXPECT_EQ(NBFocuserGetBluetoothName(oldId, out.data()), NB_SUCCESS);
    EXPECT_STREQ(out.data(), "renamed");
}

}  // namespace
