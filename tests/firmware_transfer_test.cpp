// The firmware block transfer: block layout, flags, running CRC, model
// limits and the handling of each block's reply. Images reach it through
// well-formed packages.
#include <cstring>

#include "device/crc_table.h"
#include "firmware/crc.h"
#include "support/firmware_support.h"

using namespace nbtest;
using nbf::Frame;

namespace {

// Uploads images to a simulated focuser and compares what went over the wire with what should
// have. start() gives a case its own device, upload() wraps an image in a package and hands it to
// the public call, and blocks() and received() then show both ends: the requests sent and the
// image the device put together. start() must come first, because upload() needs the id and the
// readers need the device it sets up. The last test leaves the library out and feeds hand-made
// blocks straight to the simulated device, whose checks the upload tests lean on.
class FirmwareTransfer : public OneFocuser {
protected:
    // A new focuser for each case: any earlier one is unplugged and forgotten.
    void start(const nbsim::SimIdentity& identity = larkIdentity()) {
        OneFocuser::start(identity);
        // The level has to admit errors for the tests that compare logLines(): an empty log then
        // means that no error was logged, and a faulty reply shows its error lines and nothing
        // else.
        NBFocuserSetLogLevel(1);  // errors only: the package's information lines stay out
    }
    // Goes through the public call, so the result is the one a host program would get. Device code
    // 3 belongs with the Lark identity that start() uses by default; the cases with other model
    // names pass 1.
    int upload(const Bytes& image, std::uint32_t deviceCode = 3) {
        PackageFields fields;
        fields.deviceCode = deviceCode;
        const Bytes package = makePackage(image, fields);
        return NBFocuserFirmwareUpgrade(id, package.data(), static_cast<int>(package.size()));
    }
    std::vector<Bytes> blocks() { return blockRequests(sent(device)); }
    Bytes received() { return locked([&] { return device->firmware.receivedImage; }); }

};

TEST(FirmwareCrc, MatchesTheCheckValueAndUpdatesWholeBlocks) {
    // The table must be built before the first CRC is computed; this test calls the CRC functions
    // directly, with no upload before them.
    nbf::buildCrcTable();
    const char* digits = "123456789";
    EXPECT_EQ(nbf::crcUpdate(reinterpret_cast<const std::uint8_t*>(digits), 9, nbf::kCrcInitial), 0x0376E6E7u);

    nbf::FirmwareBlock block{};
    std::memcpy(block.data(), digits, 9);
    EXPECT_EQ(nbf::crcUpdateBlock(block, nbf::kCrcInitial), 0xE0784214u);  // the digits and 23 zero bytes
    // Starting from 0 instead of the usual initial value shows that the block version carries on
    // from the CRC it is given, which a running CRC over several blocks depends on.
    EXPECT_EQ(nbf::crcUpdateBlock(block, 0), nbf::crcUpdate(block.data(), block.size(), 0));
}

TEST_F(FirmwareTransfer, AbcGoesOutAsOneZeroPaddedBlock) {
    start();
    EXPECT_EQ(upload({'a', 'b', 'c'}), NB_SUCCESS);
    // Code 0x20, length 0x27 (39), block number 0 in two bytes, flags 0xC3, the CRC with its high
    // byte first, then the data. The flags are 0x80 for the last block, 0x40 as on every accepted
    // block, and 3 for the byte count.
    Bytes expected = {0x20, 0x27, 0x00, 0x00, 0xC3, 0x57, 0x0B, 0x9C, 0x33, 0x61, 0x62, 0x63};
    // Two header bytes and 39 of payload: 2 number, 1 flags, 4 CRC and 32 data. The padding is
    // sent too, and the CRC covers it.
    expected.resize(2 + 39, 0x00);
    ASSERT_EQ(sent(device).size(), 1u);
    EXPECT_EQ(sent(device)[0], expected) << hex(sent(device)[0]);
    EXPECT_EQ(received(), (Bytes{'a', 'b', 'c'}));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(FirmwareTransfer, FlagsMarkTheLastBlockAndItsByteCountAndTheCrcRunsOn) {
    struct Case {
        std::size_t size;
        std::vector<std::uint8_t> flags;
        std::vector<std::uint32_t> crcs;
    };
    // Images of bytes 1, 2, 3, ...; the CRCs were worked out independently.
    for (const Case& c : {Case{32, {0xE0}, {0x4C0FD575}}, Case{33, {0x40, 0xC1}, {0x4C0FD575, 0x540B602B}}}) {
        // 32 bytes fill one block exactly, so it is also the last: 0xC0 + 32 = 0xE0, with no empty
        // block after it. 33 bytes need a second block holding one byte, 0xC0 + 1 = 0xC1, while
        // the first gets plain 0x40. Both images begin with the same 32 bytes, hence the same
        // first CRC.
        start();
        Bytes image(c.size);
        for (std::size_t i = 0; i < c.size; ++i) image[i] = static_cast<std::uint8_t>(i + 1);
        EXPECT_EQ(upload(image), NB_SUCCESS) << c.size;

        const auto requests = blocks();
        ASSERT_EQ(requests.size(), c.flags.size()) << c.size;
        for (std::size_t k = 0; k < requests.size(); ++k) {
            EXPECT_EQ(blockIndexOf(requests[k]), k);
            EXPECT_EQ(blockFlagsOf(requests[k]), c.flags[k]) << c.size << " block " << k;
            EXPECT_EQ(runningCrcOf(requests[k]), c.crcs[k]) << c.size << " block " << k;
            // The end is held to the image size: for 33 bytes, block 1 takes bytes 32 to 33, a
            // single byte, and the resize adds 31 zeros.
            Bytes data(image.begin() + 32 * k, image.begin() + std::min(c.size, 32 * (k + 1)));
            data.resize(32, 0x00);
            EXPECT_EQ(blockDataOf(requests[k]), data) << c.size << " block " << k;
        }
        EXPECT_EQ(received(), image);
    }
}

TEST_F(FirmwareTransfer, EachModelTakesImagesUpToItsLimit) {
    struct Case {
        const char* model;
        std::uint32_t deviceCode;
        std::size_t size;
        int result;
    };
    // Lark is told apart by its exact name; every other name, the empty one
    // of a focuser that did not report its model included, gets the smaller limit.
    for (const Case& c : {Case{"NimboFocuserLark", 3, 57344, NB_SUCCESS},
                          Case{"NimboFocuserLark", 3, 57345, NB_ERROR_INVALID_PARAMETER},
                          Case{"NimboFocuser", 1, 26624, NB_SUCCESS},
                          Case{"NimboFocuser", 1, 26625, NB_ERROR_INVALID_PARAMETER},
                          Case{"nimbofocuserlark", 1, 26624, NB_SUCCESS},
                          Case{"NimboFocuserLark2", 1, 26624, NB_SUCCESS},
                          Case{"", 1, 26624, NB_SUCCESS},
                          Case{"", 1, 26625, NB_ERROR_INVALID_PARAMETER}}) {
        // The limits are multiples of 32: 57344 bytes make 1792 blocks and 26624 make 832. One
        // byte more is refused. The largest Lark image ends at block 1791, so its number needs
        // both bytes.
        nbsim::SimIdentity identity = larkIdentity();
        identity.model = c.model;
        start(identity);
        const Bytes image = patternImage(c.size, 5);
        EXPECT_EQ(upload(image, c.deviceCode), c.result) << c.model << " " << c.size;
        const auto requests = blocks();
        if (c.result == NB_SUCCESS) {
            ASSERT_EQ(requests.size(), c.size / 32) << c.model;
            EXPECT_EQ(blockIndexOf(requests.back()), c.size / 32 - 1);
            EXPECT_EQ(blockFlagsOf(requests.back()), 0xE0);
            EXPECT_EQ(received(), image) << c.model;
        } else {
            // The size is checked before anything is sent, so an image that is too large never
            // leaves the device with half an upload.
            EXPECT_TRUE(sent(device).empty()) << c.model << " " << c.size;
        }
        EXPECT_TRUE(logLines().empty()) << c.model << " " << c.size;
    }
}

TEST_F(FirmwareTransfer, AFaultyReplyEndsTheTransferAtItsBlock) {
    struct Case {
        const char* name;
        // Gets the device's good reply to block 5 and returns what the library will see instead;
        // an empty optional means that no reply arrives. The payload is the block number in two
        // bytes, high byte first, then the status, so payload[0] = 1 turns 5 into 0x0105 = 261.
        std::function<std::optional<Frame>(Frame)> change;
        int result;
        std::vector<std::string> lines;
        std::uint64_t waitedMs = 0;  // simulated time spent on block 5's reply
    };
    // Follows the _Query() line when the exchange itself fails: wrong code, wrong length or no
    // answer. A reply that is well-formed but carries a bad number or status passes the exchange
    // and is turned down later, so it logs one line and gives a different result.
    const std::string query = "NBFocuser:CNBFocuser::Query() Query() failed, retry count = 0\n";
    const std::vector<Case> cases = {
        {"another number",
         [](Frame r) { r.payload[1] = 4; return std::optional<Frame>(r); },
         NB_ERROR_INVALID_PARAMETER,
         {"NBFocuser:CNBFocuser::FirmwareUpgradeBIN() Invalid seq 4, expected 5\n"}},
        {"number checked before status",
         [](Frame r) { r.payload[1] = 4; r.payload[2] = 0xFF; return std::optional<Frame>(r); },
         NB_ERROR_INVALID_PARAMETER,
         {"NBFocuser:CNBFocuser::FirmwareUpgradeBIN() Invalid seq 4, expected 5\n"}},
        {"a number above 255",
         [](Frame r) { r.payload[0] = 1; return std::optional<Frame>(r); },
         NB_ERROR_INVALID_PARAMETER,
         {"NBFocuser:CNBFocuser::FirmwareUpgradeBIN() Invalid seq 261, expected 5\n"}},
        {"status 0xFF",
         [](Frame r) { r.payload[2] = 0xFF; return std::optional<Frame>(r); },
         NB_ERROR_INVALID_PARAMETER,
         {"NBFocuser:CNBFocuser::FirmwareUpgradeBIN() Error return code 255\n"}},
        {"status 1",
         [](Frame r) { r.payload[2] = 1; return std::optional<Frame>(r); },
         NB_ERROR_INVALID_PARAMETER,
         {"NBFocuser:CNBFocuser::FirmwareUpgradeBIN() Error return code 1\n"}},
        {"wrong code",
         [](Frame r) { r.code = 0x21; return std::optional<Frame>(r); },
         NB_ERROR_COMMUNICATION,
         {"NBFocuser:CNBFocuser::_Query() Incorrect code received 21, expected 20\n", query}},
        {"wrong length",
         [](Frame r) { r.length = 4; return std::optional<Frame>(r); },
         NB_ERROR_COMMUNICATION,
         {"NBFocuser:CNBFocuser::_Query() Invalid len 4, expected 3\n", query}},
        {"no answer",
         [](Frame) { return std::optional<Frame>(); },
         NB_ERROR_COMMUNICATION,
         {"NBFocuser:CNBFocuser::_Query() HID read data failed, ret = 0\n", query},
         1000},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh device, or the block 5 fault and the log of the case before
        // would still be there.
        start();
        onBlock(device, 5, c.change);
        const std::uint64_t before = bus().nowMs();
        EXPECT_EQ(upload(patternImage(10 * 32)), c.result) << c.name;
        EXPECT_EQ(logLines(), c.lines) << c.name;
        const auto requests = blocks();
        // Six requests also mean that block 5 was not sent again after its bad reply.
        ASSERT_EQ(requests.size(), 6u) << c.name;  // blocks 0 to 5, none after
        EXPECT_EQ(blockIndexOf(requests.back()), 5u) << c.name;
        EXPECT_EQ(bus().nowMs() - before, c.waitedMs) << c.name;
    }
}

TEST_F(FirmwareTransfer, TheSameImageTwiceGivesTheSameRequests) {
    start();
    const Bytes image = patternImage(1000, 9);
    EXPECT_EQ(upload(image), NB_SUCCESS);
    const auto first = sent(device);
    clearSent(device);
    EXPECT_EQ(upload(image), NB_SUCCESS);
    EXPECT_EQ(sent(device), first);
    // 1000 bytes are 31 full blocks (992 bytes) and one of 8. The second upload must start again
    // at number 0 and at the initial CRC; anything carried over from the first would change its
    // requests.
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(locked([&] { return device->firmware.uploadsCompleted; }), 2);
}

TEST_F(FirmwareTransfer, TheFocuserReportsTheNewFirmwareVersionAfterTheLastBlock) {
    start();
    Bytes image = patternImage(100);
    // The simulated device takes its new version from the first four bytes of the image, high byte
    // first, so these give 0x01040200.
    image[0] = 0x01, image[1] = 0x04, image[2] = 0x02, image[3] = 0x00;
    EXPECT_EQ(upload(image), NB_SUCCESS);
    EXPECT_EQ(received(), image);
    NBFocuserVersion version{};
    EXPECT_EQ(NBFocuserGetVersion(id, &version), NB_SUCCESS);
    EXPECT_EQ(version.firmwareVersion, 0x01040200u);
}

// The simulated boot loader checks what the library sends, so that a fault
// in the library's blocks shows up as a refused block.
TEST(SimFirmware, RefusesBlocksOutOfOrderOrWithWrongFlagsOrCrc) {
    nbf::buildCrcTable();
    // Builds a block whose data stays zero, which is why the CRCs below are computed over a zero
    // block. The number and CRC go high byte first, as the library sends them: the shift runs 24,
    // 16, 8, 0.
    auto block = [](std::uint16_t index, std::uint8_t flags, std::uint32_t crc) {
        Frame f = Frame::make(0x20, 39);
        f.payload[0] = static_cast<std::uint8_t>(index >> 8);
        f.payload[1] = static_cast<std::uint8_t>(index);
        f.payload[2] = flags;
        for (int i = 0; i < 4; ++i) f.payload[3 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        return f;
    };
    nbf::FirmwareBlock zeros{};
    const std::uint32_t crc0 = nbf::crcUpdateBlock(zeros, nbf::kCrcInitial);
    const std::uint32_t crc1 = nbf::crcUpdateBlock(zeros, crc0);
    struct Case {
        const char* name;
        std::vector<Frame> blocks;
        std::uint8_t lastStatus;
    };
    // Each refused case has one thing wrong. The block that skips to 2 still carries the right
    // running CRC, for example, so its number alone can be the reason. 0xE1 claims 33 bytes in a
    // block of 32, and the restarted CRC repeats crc0 where crc1 is due.
    for (const Case& c : {Case{"accepted", {block(0, 0x40, crc0), block(1, 0xE0, crc1)}, nbsim::kBlockAccepted},
                          Case{"skips a block", {block(0, 0x40, crc0), block(2, 0xE0, crc1)}, nbsim::kBlockOutOfSequence},
                          Case{"starts past 0", {block(1, 0xE0, crc0)}, nbsim::kBlockOutOfSequence},
                          Case{"flag 0x40 missing", {block(0, 0x00, crc0)}, nbsim::kBlockBadFlags},
                          Case{"count on a middle block", {block(0, 0x41, crc0)}, nbsim::kBlockBadFlags},
                          Case{"last with no bytes", {block(0, 0xC0, crc0)}, nbsim::kBlockBadFlags},
                          Case{"last with 33 bytes", {block(0, 0xE1, crc0)}, nbsim::kBlockBadFlags},
                          Case{"CRC restarted", {block(0, 0x40, crc0), block(1, 0xE0, crc0)}, nbsim::kBlockBadCrc}}) {
        // A new device for each case, since the expected number and running CRC carry over from
        // block to block. The loop keeps the last reply, the one the case is about.
        nbsim::SimFocuser firmware{nbsim::SimIdentity{}};
        std::optional<Frame> reply;
        for (const Frame& f : c.blocks) reply = firmware.answer(f, 0);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->payload[1], c.blocks.back().payload[1]) << c.name << ": echoes the number it received";
        EXPECT_EQ(reply->payload[2], c.lastStatus) << c.name;
        EXPECT_EQ(firmware.uploadsCompleted, c.lastStatus == nbsim::kBlockAccepted ? 1 : 0) << c.name;
    }
}

}  // namespace
