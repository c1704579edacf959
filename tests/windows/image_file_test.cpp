// The fixed image file on Windows: opened through CreateFileW with no
// sharing, regular files only, no reparse point followed, a 64-bit size.
// Each test points both image paths into a temporary directory of its own.
#include <filesystem>
#include <fstream>
#include <functional>
#include <windows.h>

#include "firmware/image_paths.h"
#include "support/firmware_support.h"

using namespace nbtest;
namespace fs = std::filesystem;

namespace {

// The single line expected for every refused open: missing path, file held elsewhere, directory,
// link or device. Tests compare the whole log with it, so an extra line fails them too.
const std::string kOpenLine = "NBFocuser:CNBFocuser::LoadFirmware() Failed to open firmware file\n";

std::string sizeLine(std::uint64_t size) {
    return "NBFocuser:CNBFocuser::LoadFirmware() Firmware file size " + std::to_string(size) + "\n";
}

// Takes 64 bits because one test passes 4294968296; a 32-bit parameter would turn the expected
// text into 1000.
std::string tooBigLine(std::uint64_t size) {
    return "NBFocuser:CNBFocuser::LoadFirmware() Firmware file size (" + std::to_string(size) + ") is too big\n";
}

// The stream closes on return, which the tests need: the library opens the image with no sharing,
// so a handle left open here would make it refuse the file. Truncation lets a loop rewrite the
// same path with a shorter image.
void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The process id in the directory name keeps test programs running at the same time apart. Tests
// within one process reuse the same name, so each relies on TearDown having emptied it.
class ImageFileWin32 : public OneFocuser {
protected:
    void SetUp() override {
        OneFocuser::SetUp();
        directory = (fs::temp_directory_path() / ("nbf-firmware-" + std::to_string(GetCurrentProcessId()))).string();
        fs::create_directories(directory);
        larkPath = directory + "\\NimboFocuser.bin";
        mainPath = directory + "\\NBFMain.bin";
        nbf::setFirmwarePath(true, larkPath.c_str());
        nbf::setFirmwarePath(false, mainPath.c_str());
    }
    void TearDown() override {
        nbf::setFirmwarePath(true, nullptr);
        nbf::setFirmwarePath(false, nullptr);
        // The error_code form reports a failed delete instead of throwing, so a file still held
        // open cannot keep the base TearDown from running.
        std::error_code ignored;
        fs::remove_all(directory, ignored);
        OneFocuser::TearDown();
    }
    // The lambda returns by value, so the image is copied inside locked() and the tests compare
    // that copy.
    Bytes received() { return locked([&] { return device->firmware.receivedImage; }); }

    std::string directory, larkPath, mainPath;
};

// Each model is tried at its limit and one byte above: 57344 and 57345, 26624 and 26625. Both
// files are written at the same size every time, so the size line cannot tell which one was read;
// only the comparison with received() can.
TEST_F(ImageFileWin32, EachModelUploadsItsOwnFileUpToItsLimit) {
    struct Case {
        bool lark;
        std::size_t size;
        int result;
    };
    for (const Case& c : {Case{true, 57344, NB_SUCCESS}, Case{true, 57345, NB_ERROR_FAILED},
                          Case{false, 26624, NB_SUCCESS}, Case{false, 26625, NB_ERROR_FAILED}}) {
        const std::string label = (c.lark ? "Lark " : "other ") + std::to_string(c.size);
        // Runs on every pass to attach the model under test. The loop never calls clearLog(), so
        // expecting exactly one log line relies on start() beginning with an empty log.
        start(c.lark ? larkIdentity() : mainIdentity());
        const Bytes larkImage = patternImage(c.size, 1), mainImage = patternImage(c.size, 2);
        writeFile(larkPath, larkImage);
        writeFile(mainPath, mainImage);
        EXPECT_EQ(NBFocuserUpgrade(id), c.result) << label;
        if (c.result == NB_SUCCESS) {
            EXPECT_EQ(logLines(), std::vector<std::string>{sizeLine(c.size)}) << label;
            EXPECT_EQ(received(), c.lark ? larkImage : mainImage) << label;
        } else {
            EXPECT_EQ(logLines(), std::vector<std::string>{tooBigLine(c.size)}) << label;
            EXPECT_TRUE(sent(device).empty()) << label;
        }
    }
}

TEST_F(ImageFileWin32, ASizeAbove32BitsIsTooBig) {
    start();
    // 4294967296 + 1000, whose low 32 bits are just 1000. A size cut to 32 bits would fall well
    // under the limit of 57344 and be taken for a good image.
    const std::uint64_t size = (std::uint64_t{1} << 32) + 1000;
    writeFile(larkPath, {});
    std::error_code failed;
    fs::resize_file(larkPath, size, failed);
    // The file system may refuse so large a file, which says nothing about the library, so the
    // test is skipped rather than failed.
    if (failed) GTEST_SKIP() << "no sparse file of " << size << " bytes here: " << failed.message();
    EXPECT_EQ(NBFocuserUpgrade(id), NB_ERROR_FAILED);
    EXPECT_EQ(logLines(), std::vector<std::string>{tooBigLine(size)});
    EXPECT_TRUE(sent(device).empty());
}

TEST_F(ImageFileWin32, AMissingFileOrDirectoryCannotBeOpened) {
    start();
    // The first path lacks only the file, as SetUp makes the directory and nothing writes the
    // image; the second lacks the directory as well. Windows reports these with different error
    // codes, yet both must give the same log line.
    for (const std::string& path : {larkPath, directory + "\\missing\\NimboFocuser.bin"}) {
        nbf::setFirmwarePath(true, path.c_str());
        EXPECT_EQ(NBFocuserUpgrade(id), NB_ERROR_FAILED) << path;
        EXPECT_EQ(logLines(), std::vector<std::string>{kOpenLine}) << path;
        clearLog();
    }
    nbf::setFirmwarePath(true, larkPath.c_str());
    EXPECT_TRUE(sent(device).empty());
}

// Whatever the other opener shares, the library shares nothing and is
// refused, readers and writers alike; once it closes, the upgrade runs.
TEST_F(ImageFileWin32, AFileOpenElsewhereCannotBeOpened) {
    struct Case {
        const char* name;
        DWORD access, share;
    };
    // In the first case the other handle's own share mode already blocks a reader. In the last it
    // allows everything, so the refusal can come only from the library asking for share mode 0
    // while read access is already granted.
    for (const Case& c : {Case{"reader sharing nothing", GENERIC_READ, 0},
                          Case{"reader sharing reads", GENERIC_READ, FILE_SHARE_READ},
                          Case{"writer sharing reads", GENERIC_WRITE, FILE_SHARE_READ},
                          Case{"reader sharing all", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
        start();
        const Bytes image = patternImage(100);
        writeFile(larkPath, image);
        const HANDLE other = CreateFileA(larkPath.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(NBFocuserUpgrade(id), NB_ERROR_FAILED) << c.name;
        EXPECT_EQ(logLines(), std::vector<std::string>{kOpenLine}) << c.name;
        EXPECT_TRUE(sent(device).empty()) << c.name;
        CloseHandle(other);
        clearLog();
        // Same file, same focuser, no new start(): success now shows that the other handle was the
        // only obstacle.
        EXPECT_EQ(NBFocuserUpgrade(id), NB_SUCCESS) << c.name;
        EXPECT_EQ(received(), image) << c.name;
    }
}

TEST_F(ImageFileWin32, TheFileIsClosedBeforeTheFirstBlockGoesOut) {
    start();
    writeFile(larkPath, patternImage(200));
    bool openForWriting = false;
    // The hook runs in the middle of the upgrade and opens the file for writing with share mode 0,
    // which succeeds only if no other handle is open. It hands the reply back unchanged so the
    // upgrade can finish, and the flag is checked afterwards.
    onBlock(device, 0, [&](nbf::Frame reply) {
        const HANDLE writer = CreateFileA(larkPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        openForWriting = writer != INVALID_HANDLE_VALUE;
        if (openForWriting) CloseHandle(writer);
        return std::optional<nbf::Frame>(reply);
    });
    EXPECT_EQ(NBFocuserUpgrade(id), NB_SUCCESS);
    EXPECT_TRUE(openForWriting);
}

// Each would otherwise read something other than the image file itself, or
// block the open with the registry lock held.
TEST_F(ImageFileWin32, OnlyARegularFileAtThePathIsUsed) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& directory)> make;  // the path, empty: not here
    };
    const std::string pipeName = "\\\\.\\pipe\\nbf-image-" + std::to_string(GetCurrentProcessId());
    // Kept open until after the loop. Without a live instance the open would fail for want of a
    // pipe, and the case would show nothing about file types.
    HANDLE pipe = CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    const std::vector<Case> cases = {
        {"directory",
         [](const std::string& dir) {
             fs::create_directory(dir + "\\sub.bin");
             return dir + "\\sub.bin";
         }},
        {"symbolic link to a good image",
         [](const std::string& dir) {
             // A small, valid image, so following the link would let the upgrade succeed and break
             // the expectation below.
             writeFile(dir + "\\real.bin", patternImage(64));
             const std::string link = dir + "\\link.bin";
             const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
             if (!CreateSymbolicLinkA(link.c_str(), (dir + "\\real.bin").c_str(), unprivileged)) return std::string();
             // Only a link that an ordinary open follows shows the rule (Wine's are not always).
             const HANDLE followed =
                 CreateFileA(link.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
             if (followed == INVALID_HANDLE_VALUE) return std::string();
             CloseHandle(followed);
             return link;
         }},
        {"device", [](const std::string&) { return std::string("\\\\.\\NUL"); }},
        {"named pipe", [&](const std::string&) { return pipe != INVALID_HANDLE_VALUE ? pipeName : std::string(); }},
    };
    for (const Case& c : cases) {
        start();
        const std::string path = c.make(directory);
        if (path.empty()) {
            // GTEST_SKIP would leave the whole test and lose the remaining cases, so a case that
            // cannot be set up is only reported and passed over.
            std::printf("skipped: no %s here\n", c.name);
            continue;
        }
        nbf::setFirmwarePath(true, path.c_str());
        EXPECT_EQ(NBFocuserUpgrade(id), NB_ERROR_FAILED) << c.name;
        nbf::setFirmwarePath(true, larkPath.c_str());
        EXPECT_EQ(logLines(), std::vector<std::string>{kOpenLine}) << c.name;
        EXPECT_TRUE(sent(device).empty()) << c.name;
    }
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
}

}  // namespace
