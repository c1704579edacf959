// Firmware packages: the header checks in their order, with their results
// and information lines, and the image handed on behind the header.
#include <climits>

#include "firmware/package.h"
#include "support/firmware_support.h"

using namespace nbtest;

namespace {

// Passes packages in memory to NBFocuserFirmwareUpgrade and checks the result, the log lines and
// the image that arrives. makePackage builds a package from an image and a set of header fields
// whose defaults are well formed for a Lark; the helpers then shorten, extend or overwrite it to
// break one rule at a time. A test calls start() before sending, as the fixture does not do so
// itself. The last test calls the header decoders and the encoder directly, without a device.
const std::string kTagLine = "NBFocuser:CNBFocuser::FirmwareUpgrade() Firmware tag = ";
const std::string kSizeLine = "NBFocuser:CNBFocuser::FirmwareUpgrade() version = ";

class FirmwarePackage : public OneFocuser {
protected:
    int send(const Bytes& package) { return NBFocuserFirmwareUpgrade(id, package.data(), static_cast<int>(package.size())); }
    Bytes received() { return locked([&] { return device->firmware.receivedImage; }); }

};

Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// The little-endian word at offset set to value.
Bytes patched(Bytes bytes, std::size_t offset, std::uint32_t value) {
    // The low byte goes first: 0x01020304 at offset 8 stores 04 03 02 01 in bytes 8 to 11. at()
    // throws if the word does not fit.
    for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

// The header still states the old image size, so the package no longer adds up.
Bytes withExtraByte(Bytes bytes) {
    bytes.push_back(0x00);
    return bytes;
}

PackageFields fields(std::uint32_t deviceCode) {
    PackageFields s;
    s.deviceCode = deviceCode;
    return s;
}

TEST_F(FirmwarePackage, HeaderChecksRunInOrderWithTheirResultsAndLines) {
    const Bytes image = patternImage(40);
    const Bytes good = makePackage(image);
    // Each variant starts from the default fields and names only what it changes. The image stays
    // the same, so one expected image serves all cases.
    auto variant = [&](auto change) {
        PackageFields s;
        change(s);
        return makePackage(image, s);
    };
    struct Case {
        const char* name;
        bool lark;
        Bytes package;
        int result;
        // The lines show how far the checks came: none below 16 bytes, the tag line once the first
        // 16 bytes are decoded, the size line once all 24 are.
        std::vector<std::string> lines;
    };
    const std::string tagLine = kTagLine + "0x7766626E, version = 1, size = 24, device = 3\n";
    const std::string sizeLine = kSizeLine + "0x01020300, size = 40\n";
    // The order is 16-byte minimum, tag, format version, device, 24-byte minimum and header size,
    // total length, then the model's limit. Cases with two errors pin it down: 20 bytes for device
    // 1 give the device's result and not the size's. The negative sizes are chosen so that the sum
    // matches the package length, 40 - 10 = 30 and INT_MAX + (24 - INT_MAX) = 24; comparing the
    // sum alone would let them pass.
    const std::vector<Case> cases = {
        {"15 bytes", true, cut(good, 15), NB_ERROR_INVALID_PARAMETER, {}},
        {"16 bytes, wrong tag", true, cut(variant([](PackageFields& s) { s.tag = 0x7766626F; }), 16),
         NB_ERROR_INVALID_PARAMETER, {kTagLine + "0x7766626F, version = 1, size = 24, device = 3\n"}},
        {"wrong tag before format version", true, variant([](PackageFields& s) { s.tag = 0, s.formatVersion = 2; }),
         NB_ERROR_INVALID_PARAMETER, {kTagLine + "0x00000000, version = 2, size = 24, device = 3\n"}},
        {"format version 2", true, variant([](PackageFields& s) { s.formatVersion = 2; }), NB_ERROR_NOT_SUPPORTED,
         {kTagLine + "0x7766626E, version = 2, size = 24, device = 3\n"}},
        {"format version before device", true, variant([](PackageFields& s) { s.formatVersion = 0, s.deviceCode = 1; }),
         NB_ERROR_NOT_SUPPORTED, {kTagLine + "0x7766626E, version = 0, size = 24, device = 1\n"}},
        {"device 1 to a Lark", true, makePackage(image, fields(1)), NB_ERROR_INVALID_PARAMETER,
         {kTagLine + "0x7766626E, version = 1, size = 24, device = 1\n"}},
        {"device 3 to another model", false, makePackage(image, fields(3)), NB_ERROR_INVALID_PARAMETER, {tagLine}},
        {"device 2 to another model", false, makePackage(image, fields(2)), NB_ERROR_INVALID_PARAMETER,
         {kTagLine + "0x7766626E, version = 1, size = 24, device = 2\n"}},
        {"device before length", true, cut(makePackage(image, fields(1)), 20), NB_ERROR_INVALID_PARAMETER,
         {kTagLine + "0x7766626E, version = 1, size = 24, device = 1\n"}},
        {"16 bytes", true, cut(good, 16), NB_ERROR_INVALID_SIZE, {tagLine}},
        {"23 bytes", true, cut(good, 23), NB_ERROR_INVALID_SIZE, {tagLine}},
        {"header size 23", true, variant([](PackageFields& s) { s.headerSize = 23; }), NB_ERROR_INVALID_SIZE,
         {kTagLine + "0x7766626E, version = 1, size = 23, device = 3\n"}},
        {"header size INT_MIN", true, variant([](PackageFields& s) { s.headerSize = INT_MIN; }), NB_ERROR_INVALID_SIZE,
         {kTagLine + "0x7766626E, version = 1, size = -2147483648, device = 3\n"}},
        {"one byte too many", true, withExtraByte(good), NB_ERROR_INVALID_SIZE, {tagLine, sizeLine}},
        {"image size one too many", true, variant([](PackageFields& s) { s.imageSize = 41; }), NB_ERROR_INVALID_SIZE,
         {tagLine, kSizeLine + "0x01020300, size = 41\n"}},
        // A header running past the package's end matches a negative image
        // size; that is a malformed package, not an empty image.
        {"negative image size", true, cut(variant([](PackageFields& s) { s.headerSize = 40, s.imageSize = -10; }), 30),
         NB_ERROR_INVALID_SIZE,
         {kTagLine + "0x7766626E, version = 1, size = 40, device = 3\n", kSizeLine + "0x01020300, size = -10\n"}},
        {"header size INT_MAX", true,
         patched(cut(variant([](PackageFields& s) { s.imageSize = 24 - INT_MAX; }), 24), 8, INT_MAX),
         NB_ERROR_INVALID_SIZE,
         {kTagLine + "0x7766626E, version = 1, size = 2147483647, device = 3\n",
          kSizeLine + "0x01020300, size = -2147483623\n"}},
        {"image too big for the model", false, makePackage(patternImage(26625), fields(1)), NB_ERROR_INVALID_PARAMETER,
         {kTagLine + "0x7766626E, version = 1, size = 24, device = 1\n", kSizeLine + "0x01020300, size = 26625\n"}},
        {"well formed", true, good, NB_SUCCESS, {tagLine, sizeLine}},
        {"well formed, other model", false, makePackage(image, fields(1)), NB_SUCCESS,
         {kTagLine + "0x7766626E, version = 1, size = 24, device = 1\n", sizeLine}},
    };
    for (const Case& c : cases) {
        // A new focuser for each case keeps frames and log lines of the case before out of the
        // comparison.
        start(c.lark ? larkIdentity() : mainIdentity());
        EXPECT_EQ(send(c.package), c.result) << c.name;
        EXPECT_EQ(logLines(), c.lines) << c.name;
        // Compares two truth values: blocks must be absent exactly when the case is meant to fail.
        EXPECT_EQ(blockRequests(sent(device)).empty(), c.result != NB_SUCCESS) << c.name;
        if (c.result == NB_SUCCESS) {
            EXPECT_EQ(received(), image) << c.name;
        }
    }
}

TEST_F(FirmwarePackage, TheImageIsWhatFollowsTheHeader) {
    start(larkIdentity());
    struct Case {
        std::int32_t headerSize;
        std::size_t imageSize;
    };
    // With a header of 32 bytes, 8 filler bytes lie between the fields and the image. An upload
    // that began at a fixed offset of 24 would send them first and fail the comparison.
    for (const Case& c : {Case{24, 1}, Case{24, 77}, Case{32, 33}, Case{100, 64}}) {
        // Seeded by the header size, so that the cases do not all send the same pattern.
        const Bytes image = patternImage(c.imageSize, static_cast<std::uint8_t>(c.headerSize));
        PackageFields s;
        s.headerSize = c.headerSize;
        const Bytes package = makePackage(image, s);  // bytes 24 to headerSize - 1 are 0xEE
        EXPECT_EQ(send(package), NB_SUCCESS) << c.headerSize;
        EXPECT_EQ(received(), image) << c.headerSize << " " << c.imageSize;
    }
}

TEST_F(FirmwarePackage, AnEmptyImageSucceedsWithoutTraffic) {
    start(larkIdentity());
    // The image is empty both when the package ends right after the fields and when filler follows
    // them.
    for (std::int32_t headerSize : {24, 32}) {
        PackageFields s;
        s.headerSize = headerSize;
        EXPECT_EQ(send(makePackage({}, s)), NB_SUCCESS) << headerSize;
        EXPECT_EQ(countLines(kSizeLine + "0x01020300, size = 0\n"), 1);
        // Cleared in each round so that the count of one applies to that round alone.
        clearLog();
    }
    EXPECT_TRUE(sent(device).empty());
}

TEST_F(FirmwarePackage, ANullPackageIsRefusedWithoutBeingRead) {
    start(larkIdentity());
    // The lengths lie on both sides of the 16 and 24 byte checks, so the pointer has to be refused
    // whatever length comes with it.
    for (int length : {0, 15, 16, 24, 1000, INT_MAX}) {
        EXPECT_EQ(NBFocuserFirmwareUpgrade(id, nullptr, length), NB_ERROR_INVALID_PARAMETER) << length;
        // The id is judged before the pointer, so an unknown id wins over a null package.
        EXPECT_EQ(NBFocuserFirmwareUpgrade(id + 1, nullptr, length), NB_ERROR_INVALID_ID) << length;
    }
    EXPECT_TRUE(logLines().empty());
    EXPECT_TRUE(sent(device).empty());
}

TEST_F(FirmwarePackage, AShortPackageToAnUnknownIdIsAnUnknownId) {
    start(larkIdentity());
    const Bytes good = makePackage(patternImage(3));
    // Empty, too short and complete packages give the same result, which puts the id check before
    // the length check.
    for (std::size_t size : {std::size_t{0}, std::size_t{15}, good.size()})
        EXPECT_EQ(NBFocuserFirmwareUpgrade(id + 1, good.data(), static_cast<int>(size)), NB_ERROR_INVALID_ID);
    EXPECT_TRUE(logLines().empty());
    EXPECT_TRUE(sent(device).empty());
}

// The decoders read exactly the bytes their length check allows.
TEST(PackageHeader, DecodesLittleEndianFieldsBehindTheirLengthChecks) {
    // The bytes n, b, f, w read low byte first give the tag 0x7766626E. The last four bytes are -2
    // as a signed number.
    const Bytes header = {'n', 'b', 'f', 'w', 1, 0, 0, 0, 0x20, 0, 0, 0, 3, 0, 0, 0,
                          0x00, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF};
    nbf::FirmwarePackageHeader out;
    // A copy of exactly 16 bytes, so a decoder that reads further leaves the buffer, which a
    // memory checker can report.
    const Bytes first16(header.begin(), header.begin() + 16);
    EXPECT_FALSE(nbf::decodePackageIdentity(first16.data(), 15, out));
    // A refused decode must leave the output as it was.
    EXPECT_EQ(out.tag, 0u);
    ASSERT_TRUE(nbf::decodePackageIdentity(first16.data(), 16, out));
    EXPECT_EQ(out.tag, nbf::kPackageTag);
    EXPECT_EQ(out.formatVersion, 1u);
    EXPECT_EQ(out.headerSize, 32);
    EXPECT_EQ(out.deviceCode, 3u);
    EXPECT_FALSE(nbf::decodePackageSizes(first16.data(), 16, out));
    EXPECT_FALSE(nbf::decodePackageSizes(header.data(), 23, out));
    // The length would be enough here, so it is the null pointer that is refused.
    EXPECT_FALSE(nbf::decodePackageIdentity(nullptr, 24, out));
    ASSERT_TRUE(nbf::decodePackageSizes(header.data(), 24, out));
    EXPECT_EQ(out.imageVersion, 0x01020300u);
    // The decoder passes a negative size on as it stands; refusing it is left to the upgrade call,
    // as the table above shows.
    EXPECT_EQ(out.imageSize, -2);

    Bytes encoded(24);
    // Encoding the decoded fields must give back the same 24 bytes, so the two directions agree on
    // offsets and byte order. The caller provides room for all 24.
    nbf::encodePackageHeader(out, encoded.data());
    EXPECT_EQ(encoded, header) << hex(encoded);
}

}  // namespace
