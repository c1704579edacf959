// nbfocuser.exe as a Windows user runs it, through pipes: the commands on
// simulated focusers, package and image files under the Windows file
// rules, and Ctrl-C (Ctrl-Break to a process group of its own) ending
// status --watch.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <windows.h>

#include "child_process.h"
#include "text_rule.h"
#include "file_check.h"
#include "support/firmware_support.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// The status stays -1 when the tool could not be started; that matches neither kSuccess nor
// kFailure, so a check of either fails.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Standard output and error come in text mode; compared with "\n" here.
std::string unixLines(std::string text) {
    // Only a carriage return right before a line feed goes; a lone one stays. The search starts
    // over each time, so CR CR LF shrinks in two rounds to a single LF.
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
}

ToolRun runTool(const std::vector<std::string>& args, const std::string& input = {}) {
    nbtest::ChildProcess tool(NBFOCUSER_TOOL_PATH, args);
    ToolRun run;
    if (!tool.started()) return run;
    // The whole input goes in before any output is read, which suits the few short lines used
    // here. Closing it then lets a tool that reads to the end finish.
    tool.write(input);
    tool.closeInput();
    run.out = unixLines(tool.out());
    run.err = unixLines(tool.err());
    run.status = tool.wait(30000);
    return run;
}

// A symbolic link at link to target, made where the system lets a user
// make one, and one that an ordinary open follows (Wine's are not always).
bool usableLink(const std::string& link, const std::string& target) {
    const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (!CreateSymbolicLinkA(link.c_str(), target.c_str(), unprivileged)) return false;
    // Opened without FILE_FLAG_OPEN_REPARSE_POINT, so the system goes through the link; one whose
    // target cannot be opened this way counts as unusable.
    const HANDLE followed = CreateFileA(link.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (followed == INVALID_HANDLE_VALUE) return false;
    CloseHandle(followed);
    return true;
}

json parseJson(const std::string& text) { return json::parse(text, nullptr, false); }

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart. Tests within one
        // program use the same name in turn, with TearDown clearing it after each.
        dir_ = (fs::temp_directory_path() / ("nbfocuser-files-" + std::to_string(GetCurrentProcessId()))).string();
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string path(const std::string& name) const { return dir_ + "\\" + name; }
    static void write(const std::string& file, const nbtest::Bytes& bytes) {
        // Binary mode keeps 0x0A bytes from gaining a carriage return, and the stream closes on
        // return, before the tool opens the file.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string dir_;
};

TEST(Tool, EveryCommandWorksPlainAndAsJson) {
    const std::vector<std::vector<std::string>> commands = {
        {"scan"}, {"info"}, {"status"}, {"serial"}, {"name"}, {"bt-name"}, {"move", "-500"}, {"moveto", "300"},
        {"stop"}, {"sync", "10"}, {"zero"}, {"clear-stall"}, {"config", "get"}, {"sdk-version"},
    };
    // Each command runs twice, first plain, then with --json put in front of the same arguments.
    // The JSON names the command by its first word, so "config get" answers as "config".
    for (const auto& command : commands) {
        std::vector<std::string> args = {"--simulate=lark", "-d0"};
        args.insert(args.end(), command.begin(), command.end());
        const ToolRun plain = runTool(args);
        EXPECT_EQ(plain.status, kSuccess) << command[0] << ": " << plain.err;
        EXPECT_FALSE(plain.out.empty()) << command[0];
        args.insert(args.begin(), "--json");
        const ToolRun asJson = runTool(args);
        EXPECT_EQ(asJson.status, kSuccess) << command[0] << ": " << asJson.err;
        const json doc = parseJson(asJson.out);
        EXPECT_EQ(doc["command"], command[0] == "moveto" ? "moveto" : command[0]) << asJson.out;
        EXPECT_EQ(doc["result"], "success") << asJson.out;
    }
}

TEST(Tool, ScanWithoutFocusersSaysSoAndFails) {
    const ToolRun run = runTool({"--simulate=0", "scan"});
    EXPECT_EQ(run.status, kFailure);
    EXPECT_EQ(run.out, "No focuser found.\n");
}

TEST(Tool, SdkVersionIsTheLibrarys) {
    const ToolRun run = runTool({"sdk-version"});
    EXPECT_EQ(run.status, kSuccess) << run.err;
    EXPECT_NE(run.out.find("2.0.2"), std::string::npos) << run.out;
}

TEST(Shell, AMoveShowsProgressInALaterStatus) {
    // Both lines go to one shell process, so the status is asked while the simulated move is still
    // under way.
    const ToolRun run = runTool({"--simulate=main", "--json", "shell"}, "move 5000\nstatus\n");
    EXPECT_EQ(run.status, kSuccess) << run.err;
    // The shell's output holds more than one object. The last is found by its opening brace and
    // first key, so "command" has to stay the first key.
    const std::string last = run.out.substr(run.out.rfind("{\"command\""));
    const json status = parseJson(last);
    EXPECT_EQ(status["command"], "status") << run.out;
    EXPECT_EQ(status["moving"], true) << run.out;
}

TEST_F(ScratchDir, APackageFileIsLoaded) {
    const std::string package = path("lark.nbfw");
    write(package, nbtest::makePackage(nbtest::patternImage(4096)));  // 128 blocks for a "NimboFocuserLark"
    // With -y the tool does not ask for confirmation, so no input is needed.
    const ToolRun run = runTool({"--simulate=lark", "-y", "upgrade", package});
    EXPECT_EQ(run.status, kSuccess) << run.err;
    EXPECT_NE(run.out.find("Focuser 0: firmware loaded from '" + nbclient::escapeText(package) + "' in "), std::string::npos)
        << run.out;
}

// A Windows console or program ends the typed answer with CR LF.
TEST_F(ScratchDir, TheAnswerToTheQuestionMayEndInCrLf) {
    const std::string package = path("lark.nbfw");
    write(package, nbtest::makePackage(nbtest::patternImage(4096)));
    // A refusal counts as a failure, is told on standard error and leaves standard output empty.
    // The carriage return must not spoil either answer, and a capital Y is accepted.
    const ToolRun no = runTool({"--simulate=lark", "upgrade", package}, "n\r\n");
    EXPECT_EQ(no.status, kFailure);
    EXPECT_NE(no.err.find("not confirmed; nothing was sent"), std::string::npos) << no.err;
    EXPECT_EQ(no.out, "");
    const ToolRun yes = runTool({"--simulate=lark", "upgrade", package}, "Y\r\n");
    EXPECT_EQ(yes.status, kSuccess) << yes.err;
    EXPECT_NE(yes.out.find("firmware loaded from"), std::string::npos) << yes.out;
}

TEST_F(ScratchDir, PackageFilesThatCannotBeUsedAreRefusedNamingThePathAndTheReason) {
    struct Case {
        std::string file, reason;
    };
    fs::create_directory(path("dir"));
    // 65537 is the smallest size over the limit of 65536, and 1u << 30 is the 1073741824 expected
    // in the message below. resize_file needs an existing file, so an empty one is written first.
    for (const auto& [name, size] : {std::pair<const char*, std::uintmax_t>{"cap", 65537}, {"big", 1u << 30}}) {
        write(path(name), {});
        fs::resize_file(path(name), size);  // sparse: the size is what counts
    }
    const Case cases[] = {
        {path("none.nbfw"), "missing"},
        {path("dir"), "not a regular file (a directory)"},
        {"\\\\.\\NUL", "not a regular file (a character device)"},
        {path("cap"), "too big (65537 bytes; at most 65536)"},
        {path("big"), "too big (1073741824 bytes; at most 65536)"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool({"--simulate=lark", "-y", "upgrade", c.file});
        EXPECT_EQ(run.status, kFailure) << c.file;
        EXPECT_NE(run.err.find("upgrade: cannot use '" + nbclient::escapeText(c.file) + "' as a firmware package: " + c.reason),
                  std::string::npos)
            << run.err;
    }
}

TEST(Upgrade, ImageFailureNamesTheModelsFileAndWhy) {
    const ToolRun run = runTool({"--simulate=lark", "-y", "upgrade", "--image"});
    // The path is fixed in the build, so a usable file may really be there; then there is no
    // failure to look at.
    if (run.status == kSuccess) GTEST_SKIP() << "this machine has a usable image file";
    EXPECT_EQ(run.status, kFailure);
    EXPECT_NE(run.err.find("upgrade: NB_ERROR_FAILED: the firmware file cannot be used: '" +
                           std::string(NBFOCUSER_FIRMWARE_PATH_LARK) + "': "),
              std::string::npos)
        << run.err;
    // The other model has a path of its own, and with --json the failure is described on standard
    // output.
    const json doc = parseJson(runTool({"--simulate=main", "--json", "-y", "upgrade", "--image"}).out);
    EXPECT_EQ(doc["error"]["path"], NBFOCUSER_FIRMWARE_PATH_MAIN);
}

// The build's image paths are outside a test's reach, so the check that
// upgrade --image reports with is tried on files of each kind.
TEST_F(ScratchDir, AnImageFileProblemIsFoundByCheckingThePath) {
    const std::string image = path("image.bin");
    write(image, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    fs::create_directory(path("dir"));
    EXPECT_EQ(nbclient::imageFileProblem(path("none.bin"), 100), "missing");
    EXPECT_EQ(nbclient::imageFileProblem(path("dir"), 100), "not a regular file (a directory)");
    // The limit is inclusive: ten bytes are too many for 9 but fit 10, where neither kind nor size
    // explains a failure and the general reason is given.
    EXPECT_EQ(nbclient::imageFileProblem(image, 9), "too big (10 bytes; at most 9)");
    EXPECT_EQ(nbclient::imageFileProblem(image, 10), "could not be read whole (it may have changed since)");

    // This handle lets others read, yet the check must still call the file in use: sharing for
    // reading alone does not satisfy it.
    const HANDLE reader = CreateFileA(image.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(nbclient::imageFileProblem(image, 100).rfind("in use by another program (", 0), 0u)
        << nbclient::imageFileProblem(image, 100);
    // Left open, the handle would keep TearDown from deleting the file, since it does not share
    // deletion.
    CloseHandle(reader);
}

TEST_F(ScratchDir, AnImageFileBehindASymbolicLinkIsNotFollowed) {
    const std::string image = path("image.bin"), link = path("link.bin");
    write(image, {'0'});
    // Past this point the link is known to lead to a readable file of one byte, so neither a
    // missing target nor the size can be the reason given.
    if (!usableLink(link, image)) GTEST_SKIP() << "no symbolic link that can be followed here";
    EXPECT_EQ(nbclient::imageFileProblem(link, 100), "a symbolic link or junction, which the library does not follow");
}

// The tool in a process group of its own, as a console sends Ctrl-Break to
// it (Ctrl-C cannot be sent to another group); either ends the watch.
TEST(Watch, CtrlBreakEndsTheWatchAndTheToolExitsNormally) {
    nbtest::ChildProcess tool(NBFOCUSER_TOOL_PATH, {"--simulate=lark", "status", "--watch", "--interval", "20"},
                              CREATE_NEW_PROCESS_GROUP);
    ASSERT_TRUE(tool.started());
    tool.closeInput();
    // This output shows that the watch is under way; an event sent sooner could reach the tool
    // before it is ready to handle it.
    ASSERT_TRUE(tool.waitForOutput("second thermistor temperature"));
    // The id of the new group is the child's process id, so the event goes to the tool and not to
    // the test program.
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, tool.id()))
        GTEST_SKIP() << "no console to send Ctrl-Break through here (Wine without one): " << GetLastError();
    // The default handling of Ctrl-Break would end the tool with a nonzero status, so 0 shows that
    // it left the watch by itself.
    EXPECT_EQ(tool.wait(10000), kSuccess) << tool.err();
}

}  // namespace
