// The status record: temperature conversions, both reply layouts, the
// generation rule and what a failed read leaves behind.
#include <climits>
#include <cstring>

#include "commands/temperature.h"
#include "support/fault_case.h"
#include "support/sim_fixture.h"

using namespace nbtest;
using nbf::Frame;

namespace {

// Checks the two conversions to hundredths of a degree on fixed values, without a device.
// Thermistor readings are limited at both ends: 1 and below give -10117, 4094 and above give
// 84632. A sensor word counts sixteenths in its signed lower half, so 0x190 = 400 becomes 400 *
// 100 / 16 = 2500. Halves round away from zero, as 0xFFFE shows: -2 * 6.25 = -12.5 becomes -13.
// The exact word 0x80000000 is the exception and gives INT32_MIN, while 0x80008000 is converted
// like any other.
TEST(Temperature, ReferenceValues) {
    enum Kind { Thermistor, Sensor };
    struct Case {
        Kind kind;
        // 64 bits wide so that one table can hold both negative readings and words such as
        // 0x80000000 without changing their value.
        std::int64_t input;  // thermistor reading, or sensor word (reply bytes 4-7)
        std::int32_t expected;
    };
    const Case cases[] = {
        {Thermistor, 0, -10117},
        {Thermistor, 1, -10117},
        {Thermistor, -1, -10117},
        {Thermistor, INT32_MIN, -10117},  // reply bytes 80 00 00 00
        {Thermistor, 2, -9488},
        {Thermistor, 100, -4818},
        {Thermistor, 1000, -202},
        {Thermistor, 2047, 2499},
        {Thermistor, 2048, 2501},
        {Thermistor, 3000, 5409},
        {Thermistor, 4000, 17180},
        {Thermistor, 4094, 84632},
        {Thermistor, 4095, 84632},
        {Thermistor, 4096, 84632},
        {Thermistor, INT32_MAX, 84632},
        // Wholly double precision gives 2687 and 7702; a single-precision
        // logarithm gives 18079.
        {Thermistor, 2120, 2688},
        {Thermistor, 3454, 7703},
        {Thermistor, 4013, 18078},
        {Sensor, 0x80000000, INT32_MIN},
        {Sensor, 0x00000190, 2500},
        {Sensor, 0x0000FFFF, -6},
        {Sensor, 0x0000FFFE, -13},
        {Sensor, 0x0000FFFC, -25},
        {Sensor, 0x12340010, 100},  // the upper half is ignored
        {Sensor, 0x80008000, -204800},
        {Sensor, 0x00007FFF, 204794},
        {Sensor, 0x00000000, 0},
    };
    for (const Case& c : cases) {
        if (c.kind == Thermistor)
            EXPECT_EQ(nbf::ThermistorToTemperature(static_cast<std::int32_t>(c.input)), c.expected)
                << "thermistor " << c.input;
        else
            EXPECT_EQ(nbf::SensorToTemperature(static_cast<std::uint32_t>(c.input)), c.expected)
                << "sensor " << std::hex << c.input;
    }
}

// Feeds chosen reply bytes to the status call and checks the record it fills. plugWithReply()
// scans first and installs the reply afterwards, so the focuser is identified through its normal
// answers and has its generation before the status is replaced.
class Status : public SimFixture {
protected:
    // A focuser of the given protocol version whose status reply is reply.
    int plugWithReply(std::uint32_t protocolVersion, const Bytes& reply) {
        device = plug(larkIdentity(protocolVersion));
        const int id = scan().ids.at(0);
        locked([&] {
            // The reply is captured by value because the filter stays in the device after this
            // function has returned.
            device->faults.filter = [reply](const Frame& request, std::optional<Frame> answer) -> std::optional<Frame> {
                // Both status codes get the prepared reply, so the request the library chose has
                // to be checked separately through sent(). Other requests keep the firmware's own
                // answer.
                if (request.code != 0x32 && request.code != 0x3C) return answer;
                Frame f = Frame::make(request.code, static_cast<std::uint8_t>(reply.size()));
                std::memcpy(f.data(), reply.data(), reply.size());
                return f;
            };
        });
        // Drops the traffic and log lines of the scan, so that a test sees just those of its
        // status call.
        clearSent(device);
        clearLog();
        return id;
    }
    // Gives the same bytes on each call, so a fresh pattern() can be compared with a record that
    // should not have changed.
    static NBFocuserStatus pattern() { return filled<NBFocuserStatus>(); }
    std::shared_ptr<nbsim::SimDevice> device;
};

bool allReservedZero(const NBFocuserStatus& s) {
    for (std::uint32_t r : s.reserved)
        if (r != 0) return false;
    return true;
}

TEST_F(Status, GenerationOneFillsItsFiveFieldsAndZeroesTheRest) {
    // Fourteen bytes, numbers with the high byte first: 00 00 08 00 is 2048.
    const Bytes reply = {0x00, 0x00, 0x08, 0x00,  // thermistor 2048
                         0x00, 0x00, 0xFF, 0xFC,  // sensor -4/16
                         0xFF,                    // byte 8
                         0x81,                    // byte 9
                         0x80, 0x00, 0x01, 0xF4};
    // 0x10000300 is the highest version that still counts as generation 1; the next one up is
    // generation 2.
    const int id = plugWithReply(0x10000300, reply);
    // Starting from a non-zero pattern shows that the zeros expected below were written and not
    // just left over.
    NBFocuserStatus s = pattern();
    ASSERT_EQ(NBFocuserGetStatus(id, &s), NB_SUCCESS);
    EXPECT_EQ(sent(device), std::vector<Bytes>{Bytes({0x32, 0x00})});
    EXPECT_EQ(s.thermistorTemperature, 2501);
    // The lower half FF FC is -4, and -4 * 100 / 16 = -25.
    EXPECT_EQ(s.sensorTemperature, -25);
    EXPECT_EQ(s.statusByte8, 255u);
    EXPECT_EQ(s.statusByte9, 0x81u);
    // The top bit is set and must stay part of a large unsigned value.
    EXPECT_EQ(s.statusInt10, 0x800001F4u);
    EXPECT_EQ(s.statusByte14, 0u);
    EXPECT_EQ(s.statusByte15, 0u);
    EXPECT_EQ(s.statusShort16, 0u);
    EXPECT_EQ(s.statusShort18, 0u);
    EXPECT_TRUE(allReservedZero(s));
    EXPECT_EQ(s.secondThermistorTemperature, 0);
    EXPECT_EQ(s.statusByte39, 0u);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(Status, GenerationTwoWidensEveryValueWithoutSign) {
    // The filler would show up in the reserved fields if the unread bytes were copied there, and
    // those are expected to be zero.
    Bytes reply(40, 0xEE);  // bytes 20-36 are not read
    const Bytes head = {0x80, 0x00, 0x00, 0x00,  // thermistor: negative as signed
                        0x12, 0x34, 0x00, 0x10,  // sensor: upper half ignored
                        0xFF, 0x80, 0xFF, 0xFF, 0xFF, 0xFE, 0xAB, 0xCD, 0xFF, 0xFF, 0x80, 0x01};
    std::copy(head.begin(), head.end(), reply.begin());
    // Bytes 37 and 38 are the second thermistor. Read as unsigned, FF FF is 65535, which lies
    // above 4094 and gives the upper limit 84632.
    reply[37] = 0xFF;
    reply[38] = 0xFF;
    reply[39] = 0xF0;
    const int id = plugWithReply(0x10000301, reply);
    NBFocuserStatus s = pattern();
    ASSERT_EQ(NBFocuserGetStatus(id, &s), NB_SUCCESS);
    EXPECT_EQ(sent(device), std::vector<Bytes>{Bytes({0x3C, 0x00})});
    EXPECT_EQ(s.thermistorTemperature, -10117);
    EXPECT_EQ(s.sensorTemperature, 100);
    EXPECT_EQ(s.statusByte8, 255u);
    EXPECT_EQ(s.statusByte9, 0x80u);
    EXPECT_EQ(s.statusInt10, 0xFFFFFFFEu);
    EXPECT_EQ(s.statusByte14, 0xABu);
    EXPECT_EQ(s.statusByte15, 0xCDu);
    EXPECT_EQ(s.statusShort16, 65535u);
    EXPECT_EQ(s.statusShort18, 0x8001u);
    EXPECT_TRUE(allReservedZero(s));
    EXPECT_EQ(s.secondThermistorTemperature, 84632);  // not the -10117 of a sign-extended FF FF
    EXPECT_EQ(s.statusByte39, 0xF0u);
}

TEST_F(Status, TheGenerationFollowsTheProtocolVersionComparedUnsigned) {
    struct Case {
        std::uint32_t version;
        std::uint8_t code;
    };
    // The two middle versions sit on either side of the boundary. 0x80000000 would be negative in
    // a signed comparison and fall into generation 1, so it shows that the comparison is unsigned.
    for (const Case c : {Case{1, 0x32}, Case{0x10000300, 0x32}, Case{0x10000301, 0x3C}, Case{0x80000000, 0x3C}}) {
        device = plug(larkIdentity(c.version));
        const int id = scan().ids.back();
        clearSent(device);
        NBFocuserStatus s;
        EXPECT_EQ(NBFocuserGetStatus(id, &s), NB_SUCCESS) << std::hex << c.version;
        EXPECT_EQ(sent(device), std::vector<Bytes>{Bytes({c.code, 0x00})}) << std::hex << c.version;
        // Leaves the bus empty, so the next round's scan returns just its own focuser.
        bus().unplug(device);
    }
}

TEST_F(Status, TheGenerationIsTheOneStoredWhenTheFocuserWasFound) {
    device = plug(larkIdentity(0x10000300));
    const int id = scan().ids.at(0);
    // Changes the version in the running firmware, behind the back of the object that has already
    // read it.
    locked([&] { device->firmware.protocolVersion = 0x11000000; });
    scan();  // the focuser answers the probe: its object, and generation, stay
    clearSent(device);
    NBFocuserStatus s;
    NBFocuserGetStatus(id, &s);  // the firmware no longer answers generation 1
    // The request is still 0x32: the version is not read again for a status call, nor by a scan
    // that keeps the object.
    EXPECT_EQ(sent(device), std::vector<Bytes>{Bytes({0x32, 0x00})});

    bus().unplug(device);
    // This scan drops the old object; the one created for the new plug reads the version afresh
    // and so uses 0x3C.
    scan();
    auto replugged = plug(larkIdentity(0x11000000));
    const int newId = scan().ids.at(0);
    clearSent(replugged);
    EXPECT_EQ(NBFocuserGetStatus(newId, &s), NB_SUCCESS);
    EXPECT_EQ(sent(replugged), std::vector<Bytes>{Bytes({0x3C, 0x00})});
}

TEST_F(Status, NoProtocolVersionGivesInvalidStateWithoutTraffic) {
    device = plug(larkIdentity(0));
    const int id = scan().ids.at(0);
    clearSent(device);
    clearLog();
    NBFocuserStatus s = pattern();
    // The call ends before anything is sent, because without a generation there is no request code
    // to choose.
    EXPECT_EQ(NBFocuserGetStatus(id, &s), NB_ERROR_INVALID_STATE);
    EXPECT_TRUE(sameBytes(s, pattern()));
    EXPECT_TRUE(sent(device).empty());
    EXPECT_TRUE(logLines().empty());
}

TEST_F(Status, AFailedReadLeavesTheRecordAsItWas) {
    // The focuser is generation 2, so it expects a 40-byte reply with code 0x3C. A reply of 14
    // bytes or with code 0x32 belongs to generation 1 and is refused, not read in the other
    // layout.
    const FaultCase cases[] = {
        {"silent", [](nbsim::SimFaults& f) { f.silent = true; }, NB_ERROR_COMMUNICATION},
        {"write fails", [](nbsim::SimFaults& f) { f.failWrite = true; }, NB_ERROR_COMMUNICATION},
        {"generation-1 length", [](nbsim::SimFaults& f) { f.replyLength = 14; }, NB_ERROR_INVALID_PARAMETER},
        {"wrong code", [](nbsim::SimFaults& f) { f.replyCode = 0x32; }, NB_ERROR_INVALID_PARAMETER},
    };
    device = plug(larkIdentity(0x11000000));
    const int id = scan().ids.at(0);
    for (const FaultCase& c : cases) {
        useFault(device, c);
        // Filled anew for each case, so a write made in one cannot carry over into the next.
        NBFocuserStatus s = pattern();
        EXPECT_EQ(NBFocuserGetStatus(id, &s), c.result) << c.name;
        EXPECT_TRUE(sameBytes(s, pattern())) << c.name;
    }
}

TEST_F(Status, TheSimulatedFocuserReportsItsReadings) {
    device = plug(larkIdentity(0x11000000));
    const int id = scan().ids.at(0);
    NBFocuserStatus s;
    ASSERT_EQ(NBFocuserGetStatus(id, &s), NB_SUCCESS);
    EXPECT_EQ(s.thermistorTemperature, 2501);
    EXPECT_EQ(s.sensorTemperature, 2500);
    EXPECT_EQ(s.secondThermistorTemperature, 2501);
    EXPECT_EQ(s.statusShort16, 1000u);  // steps per second
    locked([&] {
        // With no sensor the record must hold INT32_MIN, which cannot be mistaken for a
        // temperature: the lowest one a sensor word gives is -204800.
        device->firmware.sensorPresent = false;
        device->firmware.thermistorReading = 3000;
        device->firmware.secondThermistorReading = 1000;
    });
    // The new readings must appear without another scan, so the record comes from the device on
    // each call and not from an earlier reply.
    ASSERT_EQ(NBFocuserGetStatus(id, &s), NB_SUCCESS);
    EXPECT_EQ(s.sensorTemperature, INT32_MIN);
    EXPECT_EQ(s.thermistorTemperature, 5409);
    EXPECT_EQ(s.secondThermistorTemperature, -202);
}

}  // namespace
