// Upgrades from the fixed image file of each model: the file checks with
// their lines and results, the exclusive open, and the upload itself. Each
// test points both image paths into a temporary directory of its own.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "firmware/image_paths.h"
#include "support/firmware_support.h"

using namespace nbtest;
namespace fs = std::filesystem;

namespace {

// Runs NBFocuserUpgrade on real files and checks the result, the log lines, the blocks sent and
// the image the simulated focuser received. SetUp makes a temporary directory and points the Lark
// path and the path for other models into it, but starts no focuser; a test calls start() itself
// with the identity it needs. The two paths are process-wide settings, so TearDown resets them
// before removing the directory. The checks on locks rely on held(), which tries to take the
// file's lock through a descriptor of its own.
const std::string kOpenLine = "NBFocuser:CNBFocuser::LoadFirmware() Failed to open firmware file\n";

std::string sizeLine(std::size_t size) {
    return "NBFocuser:CNBFocuser::LoadFirmware() Firmware file size " + std::to_string(size) + "\n";
}

class FirmwareFile : public OneFocuser {
protected:
    void SetUp() override {
        OneFocuser::SetUp();
        std::string pattern = (fs::temp_directory_path() / "nbf-firmware-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable string, and the final
        // name is read from it afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        larkPath = directory + "/NimboFocuser.bin";
        mainPath = directory + "/NBFMain.bin";
        // True sets the path for the Lark, false the one for the other model.
        nbf::setFirmwarePath(true, larkPath.c_str());
        nbf::setFirmwarePath(false, mainPath.c_str());
    }
    void TearDown() override {
        nbf::setFirmwarePath(true, nullptr);
        nbf::setFirmwarePath(false, nullptr);
        std::error_code ignored;
        // The overload with an error code does not throw, so a failed removal cannot end the test
        // run from TearDown.
        fs::remove_all(directory, ignored);
        OneFocuser::TearDown();
    }
    // A new focuser for each case: any earlier one is unplugged and forgotten.
    void start(const nbsim::SimIdentity& identity = larkIdentity()) { OneFocuser::start(identity); }
    Bytes received() { return locked([&] { return device->firmware.receivedImage; }); }

    std::string directory, larkPath, mainPath;
};

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// True when another opener holds the file's exclusive lock.
bool held(const std::string& path) {
    // flock ties a lock to the open file description, so a second open conflicts with the first
    // even inside one process. That is what lets the test see a lock held by the code it is
    // calling.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Only EWOULDBLOCK means that the lock is taken; another error does not count as held. If the
    // attempt succeeds, the close below gives the lock back.
    const bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return busy;
}

TEST_F(FirmwareFile, EachModelUploadsItsOwnFileUpToItsLimit) {
    struct Case {
        bool lark;
        std::size_t size;
        int result;
    };
    // Each limit is tested at its last accepted and first refused size: 57344 for the Lark, 26624
    // for the other model. 57344 bytes to the other model shows that the limits are not shared,
    // and 333 is not a multiple of the block size.
    for (const Case& c : {Case{true, 57344, NB_SUCCESS}, Case{true, 57345, NB_ERROR_FAILED},
                          Case{false, 26624, NB_SUCCESS}, Case{false, 26625, NB_ERROR_FAILED},
                          Case{false, 57344, NB_ERROR_FAILED}, Case{true, 333, NB_SUCCESS}}) {
        const std::string label = (c.lark ? "Lark " : "other ") + std::to_string(c.size);
        start(c.lark ? larkIdentity() : mainIdentity());
        // Both files exist with the same size but different contents, so only the received bytes
        // tell whether the right one was read.
        const Bytes larkImage = patternImage(c.size, 1), mainImage = patternImage(c.size, 2);
        writeFile(larkPath, larkImage);
        writeFile(mainPath, mainImage);

        EXPECT_EQ(NBFocuserUpgrade(id), c.result) << label;
        if (c.result == NB_SUCCESS) {
            EXPECT_EQ(logLines(), std::vector<std::string>{sizeLine(c.size)}) << label;
            // Blocks carry 32 bytes and the last may be short: 333 bytes give (333 + 31) / 32 = 11
            // blocks, the last with 13 bytes.
            EXPECT_EQ(blockRequests(sent(device)).size(), (c.size + 31) / 32) << label;
            EXPECT_EQ(received(), c.lark ? larkImage : mainImage) << label;
        } else {
            EXPECT_EQ(logLines(), std::vector<std::string>{"NBFocuser:CNBFocuser::LoadFirmware() Firmware file size (" +
                                                           std::to_string(c.size) + ") is too big\n"})
                << label;
            // The size is judged before anything is sent, so a refused file leaves the focuser
            // undisturbed.
            EXPECT_TRUE(sent(device).empty()) << label;
        }
        EXPECT_FALSE(held(c.lark ? larkPath : mainPath)) << label << ": the file is closed afterwards";
    }
}

// Sparse, so it costs no disk: 4 GiB and 1,000 bytes would pass for 1,000
// bytes if the size were narrowed before the comparison.
TEST_F(FirmwareFile, ASizeAbove32BitsIsTooBig) {
    start();
    const std::uint64_t size = (std::uint64_t{1} << 32) + 1000;
    {
        // resize_file needs an existing file, and the inner scope closes the stream before the
        // size is changed.
        std::ofstream create(larkPath, std::ios::binary);
    }
    std::error_code failed;
    fs::resize_file(larkPath, size, failed);
    if (failed) GTEST_SKIP() << "no sparse file of " << size << " bytes here: " << failed.message();
    EXPECT_EQ(NBFocuserUpgrade(id), NB_ERROR_FAILED);
    EXPECT_EQ(logLines(), std::vector<std::string>{"NBFocuser:CNBFocuser::LoadFirmware() Firmware file size (" +
                                                   std::to_string(size) + ") is too big\n"});
    EXPECT_TRUE(sent(device).empty());
}

TEST_F(FirmwareFile, AMissingFileCannotBeOpened) {
    start();
    EXPECT_EQ(NBFocuserUpgrade(id), NB_ERROR_FAILED);
    EXPECT_EQ(logLines(), std::vector<std::string>{kOpenLine});
    EXPECT_TRUE(sent(device).empty());
}

TEST_F(FirmwareFile, AnEmptyFileSucceedsWithoutTraffic) {
    start();
    writeFile(larkPath, {});
    EXPECT_EQ(NBFocuserUpgrade(id), NB_SUCCESS);
    // An empty file still gets its size line; it is a transfer of no blocks and not an error.
    EXPECT_EQ(logLines(), std::vector<std::string>{sizeLine(0)});
    EXPECT_TRUE(sent(device).empty());
}

TEST_F(FirmwareFile, AFileHeldByAnotherOpenerCannotBeOpened) {
    start();
    const Bytes image = patternImage(100);
    writeFile(larkPath, image);
    // A separate open stands in for another process, since flock treats the two descriptors as
    // rivals.
    const int other = open(larkPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(NBFocuserUpgrade(id), NB_ERROR_FAILED);
    // A locked file gives the same line and result as a missing one.
    EXPECT_EQ(logLines(), std::vector<std::string>{kOpenLine});
    EXPECT_TRUE(sent(device).empty());

    // Closing the only descriptor drops the lock. The same call then succeeds, which shows that
    // the lock alone stood in the way.
    close(other);
    EXPECT_EQ(NBFocuserUpgrade(id), NB_SUCCESS);
    EXPECT_EQ(received(), image);
}

// Each would otherwise block the open or the read with the registry lock
// held, or read something other than the image file itself.
TEST_F(FirmwareFile, OnlyARegularFileAtThePathIsUsed) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& directory)> make;  // the path to use
    };
    const std::vector<Case> cases = {
        {"FIFO",
         [](const std::string& dir) {
             // The FIFO has no writer, so an ordinary blocking open for reading would wait here
             // without end.
             const std::string path = dir + "/fifo.bin";
             EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
             return path;
         }},
        {"symbolic link to a good image",
         [](const std::string& dir) {
             // The target is an acceptable image, so the refusal can only be due to the link.
             writeFile(dir + "/real.bin", patternImage(64));
             fs::create_symlink(dir + "/real.bin", dir + "/link.bin");
             return dir + "/link.bin";
         }},
        {"directory",
         [](const std::string& dir) {
             fs::create_directory(dir + "/sub.bin");
             return dir + "/sub.bin";
         }},
        {"device node", [](const std::string&) { return std::string("/dev/zero"); }},
    };
    for (const Case& c : cases) {
        start();
        const std::string path = c.make(directory);
        nbf::setFirmwarePath(true, path.c_str());
        // SIGALRM is not handled here, so after ten seconds it ends the whole test process.
        alarm(10);  // a blocking open or read fails the test instead of hanging it
        EXPECT_EQ(NBFocuserUpgrade(id), NB_ERROR_FAILED) << c.name;
        alarm(0);
        nbf::setFirmwarePath(true, larkPath.c_str());
        EXPECT_EQ(logLines(), std::vector<std::string>{kOpenLine}) << c.name;
        EXPECT_TRUE(sent(device).empty()) << c.name;
    }
}

TEST_F(FirmwareFile, TheFileIsClosedBeforeTheFirstBlockGoesOut) {
    start();
    writeFile(larkPath, patternImage(200));
    // Starts as true so that the test also fails if the block hook never runs.
    bool heldDuringTransfer = true;
    // Index 0 is the first block. The hook tests the lock in the middle of the transfer and passes
    // the reply on unchanged.
    onBlock(device, 0, [&](nbf::Frame reply) {
        heldDuringTransfer = held(larkPath);
        return std::optional<nbf::Frame>(reply);
    });
    EXPECT_EQ(NBFocuserUpgrade(id), NB_SUCCESS);
    EXPECT_FALSE(heldDuringTransfer);
}

TEST_F(FirmwareFile, TheTransferResultIsPassedOn) {
    struct Case {
        const char* name;
        std::function<std::optional<nbf::Frame>(nbf::Frame)> change;
        int result;
    };
    // The first case changes a byte of the reply, the second drops the reply, so the two failures
    // give different results.
    for (const Case& c : {Case{"refused block", [](nbf::Frame r) { r.payload[2] = 7; return std::optional<nbf::Frame>(r); },
                               NB_ERROR_INVALID_PARAMETER},
                          Case{"no answer", [](nbf::Frame) { return std::optional<nbf::Frame>(); },
                               NB_ERROR_COMMUNICATION}}) {
        start();
        writeFile(larkPath, patternImage(200));
        onBlock(device, 2, c.change);
        EXPECT_EQ(NBFocuserUpgrade(id), c.result) << c.name;
        // 200 bytes would take 7 blocks. The fault hits index 2, so three requests mean that the
        // transfer stopped there, without repeating the block or sending the rest.
        EXPECT_EQ(blockRequests(sent(device)).size(), 3u) << c.name;
    }
}

// A sysfs attribute claims a size of a page and reads much less: the short
// read is caught.
TEST_F(FirmwareFile, AShortReadIsRefused) {
    const std::string attribute = "/sys/devices/system/cpu/online";
    struct stat st{};
    // The claimed size must lie within the Lark's limit, or the upgrade would stop at the size
    // check and never reach the read.
    if (stat(attribute.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > 57344)
        GTEST_SKIP() << attribute << " is not a page-sized attribute here";
    std::ifstream in(attribute, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The test needs a file that yields fewer bytes than it claims; without that difference there
    // is nothing to catch.
    if (content.size() >= static_cast<std::size_t>(st.st_size)) GTEST_SKIP() << attribute << " reads in full";

    start();
    nbf::setFirmwarePath(true, attribute.c_str());
    EXPECT_EQ(NBFocuserUpgrade(id), NB_ERROR_FAILED);
    // The first line shows the claimed size and the second the bytes really read, so both checks
    // ran in that order.
    EXPECT_EQ(logLines(), (std::vector<std::string>{sizeLine(static_cast<std::size_t>(st.st_size)),
                                                    "NBFocuser:CNBFocuser::LoadFirmware() Invalide firmware size read " +
                                                        std::to_string(content.size()) + "\n"}));
    EXPECT_TRUE(sent(device).empty());
}

}  // namespace
