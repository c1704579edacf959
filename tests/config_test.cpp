// The configuration record: both layouts on the wire, round trips, the
// byte-field cut and what a failed read leaves behind.
#include <cstring>

#include "support/fault_case.h"
#include "support/sim_fixture.h"

using namespace nbtest;
using nbf::Frame;

namespace {

// Drives NBFocuserSetConfig and NBFocuserGetConfig against a simulated focuser and compares
// results, raw frames and log lines. The protocol version given to plugVersion picks the layout:
// codes 0x31 and 0x30 with 18 payload bytes, or 0x3B and 0x3A with 40. A test calls plugVersion
// first, because it sets the shared device pointer that the frame, fault and unplug calls use.
// Loops unplug the device at the end of a case and plug a new one for the next.
class Config : public SimFixture {
protected:
    int plugVersion(std::uint32_t protocolVersion) {
        device = plug(larkIdentity(protocolVersion));
        const int id = scan().ids.back();
        // The scan has already talked to the focuser and logged its version, so both records are
        // emptied: frames[0] is then the first frame of the test itself.
        clearSent(device);
        clearLog();
        return id;
    }
    // Built alike on every call, so comparing with a fresh pattern shows whether a call wrote to
    // the record.
    static NBFocuserConfig pattern() { return filled<NBFocuserConfig>(); }
    std::shared_ptr<nbsim::SimDevice> device;
};

Bytes concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST_F(Config, AWriteGoesOutByTheLayoutAndReadsBackAsTheFocuserKeptIt) {
    // The fields spell the bytes 0x01 to 0x19 in wire order, so a swapped field or a wrong byte
    // order shows up. The four-byte fields go out high byte first.
    const NBFocuserConfig record = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D, 0x0E, 0x0F, 0x10,
                                    0x11,       0x12,       0x13,       0x14151617, 0x18, 0x19};
    // Byte fields keep their low eight bits and read back unsigned: 256 becomes 0, 0x1FF becomes
    // 255, -1 becomes 255. Four-byte fields keep their sign, so -2 travels as FF FF FF FE and
    // returns as -2.
    const NBFocuserConfig cut = {-2, INT32_MIN, 0x7FFFFFFF, 256, 0x1FF, -1, 0x80, 0, 0x7F, -1, -2, 256, 0x1FF};
    // Three four-byte and six one-byte fields make the 18 (0x12) bytes that open both layouts.
    const Bytes firstNine = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                             0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12};
    struct Case {
        const char* name;
        std::uint32_t version;
        NBFocuserConfig record;
        Bytes wire;
        NBFocuserConfig readBack;
    };
    // 0x10000300 and 0x10000301 sit on either side of the layout boundary. 0x80000000 would be
    // negative in a signed comparison and fall into the wrong layout.
    const Case cases[] = {
        {"generation 1", 0x10000300, record, concat({0x31, 0x12}, firstNine),
         {0x01020304, 0x05060708, 0x090A0B0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0, 0, 0, 0}},
        {"generation 2", 0x10000301, record,
         concat(concat({0x3B, 0x28}, firstNine),
                concat({0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19}, Bytes(15, 0x00))),
         record},
        {"generation 2 cut", 0x80000000, cut,
         concat({0x3B, 0x28, 0xFF, 0xFF, 0xFF, 0xFE, 0x80, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF,
                 0x80, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0xFF},
                Bytes(15, 0x00)),
         {-2, INT32_MIN, 0x7FFFFFFF, 0, 255, 255, 0x80, 0, 0x7F, 255, -2, 0, 255}},
        {"generation 1 cut", 1, cut,
         {0x31, 0x12, 0xFF, 0xFF, 0xFF, 0xFE, 0x80, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0x80,
          0x00, 0x7F},
         {-2, INT32_MIN, 0x7FFFFFFF, 0, 255, 255, 0x80, 0, 0x7F, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const int id = plugVersion(c.version);
        EXPECT_EQ(NBFocuserSetConfig(id, &c.record), NB_SUCCESS) << c.name;
        // Starting from a pattern proves that the read itself sets the last four fields to zero in
        // generation 1.
        NBFocuserConfig read = pattern();
        EXPECT_EQ(NBFocuserGetConfig(id, &read), NB_SUCCESS) << c.name;
        const auto frames = sent(device);
        ASSERT_EQ(frames.size(), 2u) << c.name;
        EXPECT_EQ(frames[0], c.wire) << c.name << ": " << hex(frames[0]);
        // The read request is the write code less one, with an empty payload.
        EXPECT_EQ(frames[1], (Bytes{c.wire[0] == 0x31 ? std::uint8_t{0x30} : std::uint8_t{0x3A}, 0x00})) << c.name;
        EXPECT_TRUE(sameBytes(read, c.readBack)) << c.name;

        // Written back unchanged, a record sends the bytes the focuser reported.
        clearSent(device);
        EXPECT_EQ(NBFocuserSetConfig(id, &read), NB_SUCCESS) << c.name;
        EXPECT_EQ(sent(device).at(0), c.wire) << c.name;
        bus().unplug(device);
        EXPECT_TRUE(logLines().empty()) << c.name;
    }
}

TEST_F(Config, ReservedReplyBytesAreIgnored) {
    const int id = plugVersion(0x11000000);
    NBFocuserConfig clean;
    ASSERT_EQ(NBFocuserGetConfig(id, &clean), NB_SUCCESS);
    locked([&] {
        device->faults.filter = [](const Frame&, std::optional<Frame> reply) {
            // The fields take 12 + 6 + 1 + 4 + 2 = 25 bytes, so offset 25 starts the 15 reserved
            // bytes of the 40.
            if (reply && reply->code == 0x3A) std::memset(reply->data() + 25, 0xEE, 15);
            return reply;
        };
    });
    NBFocuserConfig noisy = pattern();
    ASSERT_EQ(NBFocuserGetConfig(id, &noisy), NB_SUCCESS);
    EXPECT_TRUE(sameBytes(noisy, clean));
}

TEST_F(Config, AFailedReadLeavesTheRecordAsItWas) {
    struct Case {
        std::uint32_t version;
        FaultCase fault;
    };
    // The first two cases answer with the length that the other layout would accept.
    const Case cases[] = {
        {0x01000000,
         {"generation 1, length of generation 2", [](nbsim::SimFaults& f) { f.replyLength = 40; },
          NB_ERROR_INVALID_PARAMETER}},
        {0x11000000,
         {"generation 2, length of generation 1", [](nbsim::SimFaults& f) { f.replyLength = 18; },
          NB_ERROR_INVALID_PARAMETER}},
        {0x11000000, {"wrong code", [](nbsim::SimFaults& f) { f.replyCode = 0x30; }, NB_ERROR_INVALID_PARAMETER}},
        {0x01000000, {"silent", [](nbsim::SimFaults& f) { f.silent = true; }, NB_ERROR_COMMUNICATION}},
    };
    for (const Case& c : cases) {
        const int id = plugVersion(c.version);
        // The fault is set after the scan, which needs a working focuser to hand out an id.
        useFault(device, c.fault);
        NBFocuserConfig read = pattern();
        EXPECT_EQ(NBFocuserGetConfig(id, &read), c.fault.result) << c.fault.name;
        EXPECT_TRUE(sameBytes(read, pattern())) << c.fault.name;
        bus().unplug(device);
    }
}

TEST_F(Config, NoProtocolVersionGivesInvalidStateWithoutTraffic) {
    const int id = plugVersion(0);
    NBFocuserConfig record = pattern();
    EXPECT_EQ(NBFocuserGetConfig(id, &record), NB_ERROR_INVALID_STATE);
    EXPECT_EQ(NBFocuserSetConfig(id, &record), NB_ERROR_INVALID_STATE);
    EXPECT_TRUE(sameBytes(record, pattern()));
    EXPECT_TRUE(sent(device).empty());
    EXPECT_TRUE(logLines().empty());
}

TEST_F(Config, AWriteReportsTheStatusByteAndLogsAFailedExchangeWithItsCode) {
    for (auto [version, code] : {std::pair{0x01000000u, std::uint8_t{0x31}}, {0x11000000u, std::uint8_t{0x3B}}}) {
        const int id = plugVersion(version);
        const NBFocuserConfig record{};
        // A structured binding cannot be captured by reference in C++17, hence the copy into c.
        locked([&, c = code] { device->faults.commandStatus[c] = 1; });
        EXPECT_EQ(NBFocuserSetConfig(id, &record), NB_ERROR_FAILED);
        // A refusal is a completed exchange, so it is not logged; only the silence below is, with
        // code 49 or 59.
        EXPECT_TRUE(logLines().empty());
        locked([&] { device->faults.silent = true; });
        EXPECT_EQ(NBFocuserSetConfig(id, &record), NB_ERROR_COMMUNICATION);
        EXPECT_TRUE(logged("NBFocuser:CNBFocuser::Command() Command failed, code = " + std::to_string(code) + "\n"));
        bus().unplug(device);
    }
}

}  // namespace
