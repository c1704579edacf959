// The nbfocuser tool, driven as a user drives it: arguments and standard
// input in, output and exit status out, against its simulated focusers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../client/file_check.h"
#include "support/firmware_support.h"
#include "support/program_command.h"
#include "support/run_tool.h"

using nbtest::runTool;
using nbtest::ToolOptions;
using nbtest::ToolRun;
using nbtest::withInput;
using json = nlohmann::json;

namespace {

// The exit statuses these tests tell apart: 1 when the work itself fails (no focuser found, a
// focuser's error, a question not confirmed, an unusable file), 2 when the arguments or a shell
// line are refused. A shell session ends with the status of its last failure.
constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

// Takes head by value so that a braced list can be passed and extended in place. The tail goes
// after it, which puts process-wide options such as --simulate and --json ahead of the command,
// where the tests want them.
std::vector<std::string> withArgs(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The demo's pair: index 0 a generation-2 "NimboFocuserLark", index 1 a
// generation-1 "NimboFocuser".
ToolRun simulate(const std::vector<std::string>& args, const std::string& input = "") {
    // Index 0 gets the serial number NBF-SIM-0001 and index 1 NBF-SIM-0002. With two focusers
    // attached a command on a focuser needs -d, or it ends as a usage error. Tests that look for
    // the effect of an earlier command send both through one shell session by way of input.
    return runTool(withArgs({"--simulate=lark,main"}, args), withInput(input));
}

// Parses with exceptions off, so a text that is not JSON comes back as a discarded value and the
// failure message can show the text itself. The check does not end the test; the caller still gets
// that value.
json parseJson(const std::string& text) {
    json doc = json::parse(text, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << "not JSON: " << text;
    return doc;
}

// One JSON document per line, as --json prints them in a shell session.
std::vector<json> jsonLines(const std::string& text) {
    // An empty or cut-off line fails in parseJson instead of being skipped. The number of entries
    // is therefore the number of lines printed, and the callers' size checks show that nothing
    // else reached standard output.
    std::vector<json> docs;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) docs.push_back(parseJson(line));
    return docs;
}

// Counts occurrences that do not overlap: after a hit the search goes on behind it, so "aa" is
// found once in "aaa" (hit at 0, next search from 2). The part must not be empty, because the
// search moves forward by its length.
int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A firmware package in a temporary file.
std::string writePackage(std::uint32_t deviceCode, std::size_t imageSize) {
    // The device code says which model the package is for: the tests use 3 for a package that
    // "NimboFocuserLark" takes and 1 for one it refuses. The file is 24 bytes longer than the
    // image, and the caller removes it.
    nbtest::PackageFields fields;
    fields.deviceCode = deviceCode;
    fields.imageVersion = 0x01030000;
    const nbtest::Bytes package = nbtest::makePackage(nbtest::patternImage(imageSize), fields);
    // A writable array and not a string literal, because mkstemp replaces the X's in place. After
    // the call the same array holds the name of the file that was created, and the return copies
    // it into a string.
    char path[] = "/tmp/nbfocuser-package-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, package.data(), package.size()), static_cast<ssize_t>(package.size()));
    close(fd);
    return path;
}

// Every command, plain and --json.

struct CommandCase {
    // Also becomes the test's name through the generator at the end of the table, so it has to be
    // unique there and made of letters and digits. The same holds for the name in the other case
    // structs below.
    const char* name;
    std::vector<std::string> args;
    std::string plain;        // part of the plain output
    // In JSON pointer form, where a number picks an array element: "/focusers/1/serialNumber" is
    // the serial number of the second focuser in the scan.
    std::string jsonPointer;  // a member of the JSON document
    json jsonValue;           // its value; null: only that it is there
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as the raw bytes of the struct. The PrintTo
// functions further down serve their own structs the same way.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class EveryCommand : public ::testing::TestWithParam<CommandCase> {};

// Runs the command twice, plain and with --json, in separate tool runs. A command that changes
// something, such as sync or name set, thus takes effect once in each run and both can be held
// against the same starting state.
TEST_P(EveryCommand, PlainAndJson) {
    const CommandCase& c = GetParam();
    const ToolRun plain = simulate(c.args);
    EXPECT_EQ(plain.status, kSuccess) << plain.err;
    EXPECT_NE(plain.out.find(c.plain), std::string::npos) << plain.out;
    // A command that succeeds leaves standard error empty. A warning, a log line or a question
    // there would fail the case even with the right output.
    EXPECT_EQ(plain.err, "");

    const ToolRun asJson = simulate(withArgs({"--json"}, c.args));
    EXPECT_EQ(asJson.status, kSuccess) << asJson.err;
    const json doc = parseJson(asJson.out);
    // Every document begins with command (a word or null) and result, on one line.
    ASSERT_TRUE(doc.contains("command")) << asJson.out;
    const json& command = doc["command"];
    EXPECT_TRUE(command.is_null() ||
                (command.is_string() && !command.get<std::string>().empty() &&
                 command.get<std::string>().find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos))
        << asJson.out;
    // Compared as text, because the order of the members is part of what is tested and a parsed
    // nlohmann::json object keeps its keys sorted. For scan the line has to begin with
    // {"command":"scan","result":"success"; for --version the command is null.
    EXPECT_EQ(asJson.out.rfind("{\"command\":" + command.dump() + ",\"result\":\"success\"", 0), 0u)
        << "every document begins with command and result: " << asJson.out;
    const json::json_pointer pointer(c.jsonPointer);
    // Has to stop the test when the member is absent, because at() below throws for a pointer that
    // leads nowhere.
    ASSERT_TRUE(doc.contains(pointer)) << asJson.out;
    if (!c.jsonValue.is_null()) {
        EXPECT_EQ(doc.at(pointer), c.jsonValue) << asJson.out;
    }
}

// The rows that would ask a question, factory-reset and serial set, carry --yes, since there is no
// input to answer from. moveBack and moveto pass negative numbers, which must not be taken for
// options. A nullptr in the last column becomes a JSON null, so only the member's presence is
// checked. The plain texts include the padding, so a change of column width shows up here.
INSTANTIATE_TEST_SUITE_P(
    Tool, EveryCommand,
    ::testing::Values(
        CommandCase{"scan", {"scan"},
                    "0: NimboFocuserLark, protocol 16.1.0, hardware 1.0.0, firmware 1.2.3, serial \"NBF-SIM-0001\", "
                    "name \"Sim focuser 1\"\n1: NimboFocuser, protocol 1.0.0, hardware 1.0.0, firmware 1.2.3, "
                    "serial \"NBF-SIM-0002\", name \"Sim focuser 2\"\n",
                    "/focusers/1/serialNumber", "NBF-SIM-0002"},
        CommandCase{"info", {"info", "-d", "0"}, "firmware built:   Dec 22 2026 10:00:00\n", "/generation", 2},
        CommandCase{"infoGenerationOne", {"info", "-d", "1"}, "generation:       1\n", "/protocolVersion", "1.0.0"},
        CommandCase{"status", {"status", "-d", "0"}, "position:                      0\nmoving:                        no\n",
                    "/raw/statusByte39", nullptr},
        CommandCase{"statusRaw", {"status", "--raw", "-d", "1"}, "\nstatusInt10:           0\n", "/positionSteps", 0},
        CommandCase{"serial", {"serial", "-d", "1"}, "NBF-SIM-0002\n", "/serialNumber", "NBF-SIM-0002"},
        CommandCase{"serialGet", {"serial", "get", "-d", "0"}, "NBF-SIM-0001\n", "/serialNumber", "NBF-SIM-0001"},
        CommandCase{"sdkVersion", {"sdk-version"}, "2.0.2\n", "/sdkVersion", "2.0.2"},
        CommandCase{"move", {"move", "500", "-d", "0"}, "Focuser 0: moving by 500.\n", "/distanceSteps", 500},
        CommandCase{"moveBack", {"-d", "0", "move", "-500"}, "moving by -500.\n", "/distanceSteps", -500},
        CommandCase{"moveto", {"moveto", "-300", "-d", "1"}, "Focuser 1: moving to -300.\n", "/positionSteps", -300},
        CommandCase{"stop", {"stop", "-d", "0"}, "Focuser 0: stopped.\n", "/command", "stop"},
        CommandCase{"sync", {"sync", "1234", "-d", "0"}, "position synchronised to 1234.\n", "/positionSteps", 1234},
        CommandCase{"zero", {"zero", "-d", "0"}, "position set to zero.\n", "/command", "zero"},
        CommandCase{"clearStall", {"clear-stall", "-d", "0"}, "stall cleared.\n", "/command", "clear-stall"},
        CommandCase{"factoryReset", {"factory-reset", "--yes", "-d", "0"}, "factory settings restored.\n",
                    "/command", "factory-reset"},
        CommandCase{"configGet", {"config", "get", "-d", "0"}, "configInt19:  500\n", "/config/configInt0", 100000},
        CommandCase{"configSet", {"config", "set", "configByte12=9", "configInt0=-7", "-d", "0"},
                    "configuration written.\n", "/config/configInt0", -7},
        CommandCase{"name", {"name", "-d", "1"}, "Sim focuser 2\n", "/friendlyName", "Sim focuser 2"},
        CommandCase{"nameSet", {"name", "set", "Guide scope", "-d", "0"},
                    "Focuser 0: friendly name set to \"Guide scope\".\n", "/friendlyName", "Guide scope"},
        CommandCase{"btName", {"bt-name", "get", "-d", "0"}, "NBF-SIM-1\n", "/bluetoothName", "NBF-SIM-1"},
        CommandCase{"btNameSet", {"bt-name", "set", "BT-7", "-d", "1"}, "Bluetooth name set to \"BT-7\".\n",
                    "/bluetoothName", "BT-7"},
        CommandCase{"serialSet", {"serial", "set", "NEW-0001", "--yes", "-d", "0"},
                    "serial number set to \"NEW-0001\".\n", "/serialNumber", "NEW-0001"},
        CommandCase{"help", {"help", "move"}, "Usage: nbfocuser [OPTIONS] move DISTANCE\n", "/help", nullptr},
        CommandCase{"version", {"--version"}, "nbfocuser 2.0.2 (library 2.0.2)\n", "/sdkVersion", "2.0.2"}),
    [](const ::testing::TestParamInfo<CommandCase>& p) { return std::string(p.param.name); });

// The generation decides which fields are shown: a field the focuser does not keep is left out of
// the document, not reported as null or zero. The generation-2 focuser at index 0 is the
// counterpart, with 13 configuration fields against 9.
TEST(Tool, AGenerationOneFocuserShowsOnlyWhatItKeeps) {
    const json status = parseJson(simulate({"--json", "status", "-d", "1"}).out);
    EXPECT_EQ(status["generation"], 1);
    EXPECT_TRUE(status["raw"].contains("statusInt10"));
    EXPECT_FALSE(status["raw"].contains("statusByte14"));
    EXPECT_FALSE(status.contains("secondThermistorCelsius"));
    EXPECT_EQ(simulate({"status", "-d", "1"}).out.find("second thermistor"), std::string::npos);
    EXPECT_TRUE(parseJson(simulate({"--json", "status", "-d", "0"}).out).contains("secondThermistorCelsius"));
    const json config = parseJson(simulate({"--json", "config", "get", "-d", "1"}).out);
    EXPECT_EQ(config["config"].size(), 9u);
    EXPECT_FALSE(config["config"].contains("configByte18"));
    EXPECT_EQ(parseJson(simulate({"--json", "config", "get", "-d", "0"}).out)["config"].size(), 13u);
}

TEST(Tool, ConfigSetNamesTheFieldsAGenerationOneFocuserDoesNotKeep) {
    // Mixes one field that a generation-1 focuser keeps with two that it does not. The write still
    // succeeds, and the two are named on standard error in the order they were given.
    const ToolRun run = simulate({"config", "set", "configByte12=3", "configInt19=5", "configByte24=1", "-d", "1"});
    EXPECT_EQ(run.status, kSuccess) << run.err;
    EXPECT_NE(run.err.find("is of generation 1 and does not keep configInt19, configByte24"), std::string::npos)
        << run.err;
    const json doc = parseJson(simulate({"--json", "config", "set", "configByte12=1", "configInt19=5", "-d", "1"}).out);
    EXPECT_EQ(doc["notKept"], json::array({"configInt19"}));
    // The same field on the generation-2 focuser draws no remark, which shows that the warning
    // depends on the focuser and not on the field.
    EXPECT_EQ(simulate({"config", "set", "configInt19=5", "-d", "0"}).err, "");
}

TEST(Tool, ConfigSetOfOnlyFieldsTheFocuserDoesNotKeepFailsAndWritesNothing) {
    // The second line of the session succeeds, yet the session's status is a failure, since a
    // later success does not clear an earlier error.
    const ToolRun run = simulate({"shell"}, "config set configByte18=7 configInt19=5 -d 1\nconfig get -d 0\n");
    EXPECT_EQ(run.status, kFailure);
    EXPECT_NE(run.err.find("keeps none of configByte18, configInt19; nothing was written"), std::string::npos)
        << run.err;
    // Focuser 1 shares nothing with focuser 0; what matters is that no write was reported.
    EXPECT_EQ(run.out.find("configuration written"), std::string::npos) << run.out;
    const json doc = parseJson(simulate({"--json", "config", "set", "configInt19=5", "-d", "1"}).out);
    EXPECT_EQ(doc["result"], "failure");
    // Here notKept sits inside error, because the command failed. In the partly successful write
    // of the test before, it is a member of the document itself.
    EXPECT_EQ(doc["error"]["notKept"], json::array({"configInt19"}));
}

TEST(Tool, ScanWithoutFocusersSaysSoAndFailsAsLsusbDoes) {
    const ToolRun run = runTool({"--simulate=0", "scan"});
    EXPECT_EQ(run.status, kFailure);
    EXPECT_EQ(run.out, "No focuser found.\n");
    // The JSON form still carries focusers as an empty array, so a script can walk it without
    // asking first whether it is there. The failure shows in the result member and in the exit
    // status.
    const ToolRun asJson = runTool({"--simulate=0", "--json", "scan"});
    EXPECT_EQ(asJson.status, kFailure);
    const json doc = parseJson(asJson.out);
    EXPECT_EQ(doc["focusers"], json::array());
    EXPECT_EQ(doc["result"], "failure");
}

// What the status values mean.

TEST(StatusView, ShowsTheSignedPositionWithTheRawValueBeside) {
    // 300 steps take 300 ms; the second reading comes 600 ms after the first.
    const std::string session = "moveto -300\nstatus --watch --interval 600 --count 2 --raw\n";
    // A single simulated focuser, so the session needs no -d. Position and moving are checked in
    // one string, which ties them to the same reading: the first of the two readings may still
    // show the focuser on its way.
    const ToolRun plain = runTool({"--simulate=main", "shell"}, withInput(session));
    ASSERT_EQ(plain.status, kSuccess) << plain.err;
    EXPECT_NE(plain.out.find("position:               -300\nmoving:                 no\n"), std::string::npos)
        << plain.out;
    // The raw field is an unsigned 32-bit number, so -300 appears as 4294967296 - 300 =
    // 4294966996, while the position above is the same bits read as signed.
    EXPECT_NE(plain.out.find("statusInt10:           4294966996\n"), std::string::npos) << plain.out;

    const ToolRun asJson = runTool({"--simulate=main", "--json", "shell"}, withInput(session));
    const std::vector<json> docs = jsonLines(asJson.out);
    // One document for moveto and one for each of the two readings, so docs[2] is the reading
    // after the arrival.
    ASSERT_EQ(docs.size(), 3u) << asJson.out;
    EXPECT_EQ(docs[2]["positionSteps"], -300);
    EXPECT_EQ(docs[2]["raw"]["statusInt10"], 4294966996u);
    EXPECT_EQ(docs[2]["thermistorCelsius"], 25.01);
    EXPECT_EQ(docs[2]["sensorCelsius"], 25.0);
    // The general temperature follows the sensor's 25.0 and not the thermistor's 25.01. The two
    // simulated values differ, so a mix-up of the sources would show.
    EXPECT_EQ(docs[2]["temperatureCelsius"], 25.0);
}

// One --status-map argument and the roles that result from it. An empty map means the option is
// left out and the build's own map applies.
struct StatusMapCase {
    const char* name;
    std::string map;
    json statusMap;      // as the document reports it
    std::int64_t position;
    bool moving;
};

void PrintTo(const StatusMapCase& c, std::ostream* os) { *os << c.name; }

class StatusMap : public ::testing::TestWithParam<StatusMapCase> {};

// A generation-2 simulated focuser at rest reports its speed, 1000, in statusShort16.
TEST_P(StatusMap, ReadsTheRolesFromTheFieldsGiven) {
    const StatusMapCase& c = GetParam();
    std::vector<std::string> args = {"--simulate=lark", "--json", "status"};
    // Inserted right behind --simulate, so that it stands before the command with the other
    // process-wide options.
    if (!c.map.empty()) args.insert(args.begin() + 1, "--status-map=" + c.map);
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.status, kSuccess) << run.out << run.err;
    const json doc = parseJson(run.out);
    // The document reports the whole map in use, including the roles the option did not name, so a
    // reader can tell which raw field each value came from.
    EXPECT_EQ(doc["statusMap"], c.statusMap);
    EXPECT_EQ(doc["positionSteps"], c.position);
    EXPECT_EQ(doc["moving"], c.moving);
}

// The expected values follow from statusShort16 being 1000. In oneRole the position becomes 1000
// while moving and stalled keep their fields. In everyRole moving reads that 1000, and a number
// other than zero counts as true, while the position comes from statusByte39, which is 0. The
// roles may be given in any order.
INSTANTIATE_TEST_SUITE_P(
    Tool, StatusMap,
    ::testing::Values(
        StatusMapCase{"theBuildsMap", "",
                      {{"position", "statusInt10"}, {"moving", "statusByte8"}, {"stalled", "statusByte9"}}, 0, false},
        StatusMapCase{"oneRole", "position=statusShort16",
                      {{"position", "statusShort16"}, {"moving", "statusByte8"}, {"stalled", "statusByte9"}}, 1000,
                      false},
        StatusMapCase{"everyRole", "moving=statusShort16,stalled=statusByte15,position=statusByte39",
                      {{"position", "statusByte39"}, {"moving", "statusShort16"}, {"stalled", "statusByte15"}}, 0,
                      true}),
    [](const ::testing::TestParamInfo<StatusMapCase>& p) { return std::string(p.param.name); });

// Every document names its command and how it ended.

struct DocumentCase {
    // How a run has to end: the exit status together with the command and result of its document.
    // A null command is expected where no command was recognised, as for --version or an unknown
    // word.
    const char* name;
    std::vector<std::string> args;
    int status;
    json command;
    const char* result;
};

void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

class Document : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(Document, CarriesCommandAndResult) {
    const DocumentCase& c = GetParam();
    const ToolRun run = runTool(withArgs({"--json"}, c.args));
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    const json doc = parseJson(run.out);
    EXPECT_EQ(doc["command"], c.command) << run.out;
    EXPECT_EQ(doc["result"], c.result) << run.out;
    // The error member is there exactly when the result is not success, and its kind repeats the
    // result. A script can therefore branch on either of the two.
    EXPECT_EQ(doc.contains("error"), std::string(c.result) != "success") << run.out;
    if (doc.contains("error")) {
        EXPECT_EQ(doc["error"]["kind"], c.result);
    }
}

// Sets the three ways to fail apart. "device" is an error that came from talking to a focuser,
// "failure" one the tool found itself (no match, an unusable file), and both exit with 1. "usage"
// exits with 2. A known command with bad arguments is still named, an unknown one is not.
INSTANTIATE_TEST_SUITE_P(
    Tool, Document,
    ::testing::Values(
        DocumentCase{"success", {"--simulate=main", "move", "5"}, kSuccess, "move", "success"},
        DocumentCase{"version", {"--version"}, kSuccess, nullptr, "success"},
        DocumentCase{"device", {"--simulate=main+refuse", "stop"}, kFailure, "stop", "device"},
        DocumentCase{"noMatch", {"--simulate=main", "-d", "X", "zero"}, kFailure, "zero", "failure"},
        DocumentCase{"usageOfACommand", {"--simulate=main", "move"}, kUsage, "move", "usage"},
        DocumentCase{"unknownCommand", {"focus"}, kUsage, nullptr, "usage"},
        DocumentCase{"file", {"--simulate=main", "upgrade", "/nonexistent"}, kFailure, "upgrade", "failure"}),
    [](const ::testing::TestParamInfo<DocumentCase>& p) { return std::string(p.param.name); });

// Output that cannot be written.

struct BrokenOutputCase {
    // The two ways for output to fail: a device that takes no data, and a pipe whose reader is
    // gone. The input is for the shell case, which reads its commands from it.
    const char* name;
    std::vector<std::string> args;
    std::string outputPath;  // empty: a pipe nobody reads
    std::string input;
};

void PrintTo(const BrokenOutputCase& c, std::ostream* os) { *os << c.name; }

class BrokenOutput : public ::testing::TestWithParam<BrokenOutputCase> {};

TEST_P(BrokenOutput, EndsTheToolWithAnError) {
    const BrokenOutputCase& c = GetParam();
    ToolOptions options = withInput(c.input);
    options.outputPath = c.outputPath;
    // An empty path stands for the closed pipe, so a case sets just one of the two.
    options.outputClosed = c.outputPath.empty();
    const ToolRun run = runTool(c.args, options);
    // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default and
    // without a word. Exit status 1 and a message therefore mean that the tool got to see the
    // write error and reported it.
    EXPECT_EQ(run.status, kFailure) << run.err;
    EXPECT_NE(run.err.find("nbfocuser: cannot write to standard output: "), std::string::npos) << run.err;
    // Said once, however many writes would follow: the shell case has three commands that each
    // print something.
    EXPECT_EQ(countOf(run.err, "cannot write"), 1) << run.err;
}

// /dev/full refuses any write as a full disk would, with ENOSPC. closedPipeWatch gives no --count,
// so it is the failed write that has to end the watch; a tool that ignored the error would go on
// taking readings.
INSTANTIATE_TEST_SUITE_P(
    Tool, BrokenOutput,
    ::testing::Values(
        BrokenOutputCase{"fullDisk", {"--simulate", "scan"}, "/dev/full", ""},
        BrokenOutputCase{"fullDiskJson", {"--simulate", "--json", "-d0", "status"}, "/dev/full", ""},
        BrokenOutputCase{"closedPipe", {"--simulate", "scan"}, "", ""},
        BrokenOutputCase{"closedPipeWatch", {"--simulate=lark", "status", "--watch", "--interval", "10"}, "", ""},
        BrokenOutputCase{"closedPipeShell", {"--simulate=lark", "shell"}, "", "sdk-version\nmove 10\nstop\n"}),
    [](const ::testing::TestParamInfo<BrokenOutputCase>& p) { return std::string(p.param.name); });

// One process, many commands.

TEST(Shell, AMoveShowsProgressInALaterStatus) {
    // The simulated focuser runs at 1000 steps a second, so 5000 steps take about five seconds and
    // the status on the next line finds it still under way. The documents come in the order of the
    // lines: move, status, stop, status.
    const ToolRun run = simulate({"--json", "shell"}, "move 5000 -d 0\nstatus -d 0\nstop -d 0\nstatus -d 0\n");
    ASSERT_EQ(run.status, kSuccess) << run.err;
    const std::vector<json> docs = jsonLines(run.out);
    ASSERT_EQ(docs.size(), 4u) << run.out;
    EXPECT_EQ(docs[1]["moving"], true);
    EXPECT_LT(docs[1]["positionSteps"].get<std::int64_t>(), 5000);
    EXPECT_EQ(docs[3]["moving"], false) << "stopped";
}

TEST(Shell, WritesLastForTheWholeSession) {
    // Covers the quoting of a shell line as well: single quotes, double quotes around a text with
    // a space, a comment behind leading blanks and an empty line. The last two must neither run
    // anything nor count as a failure.
    const ToolRun run = simulate({"shell"},
                                 "name set 'Main scope' -d 0\n"
                                 "name -d 0\n"
                                 "config set configByte12=99 -d 1\n"
                                 "config get -d 1\n"
                                 "serial set \"NBF 42\" --yes -d 1\n"
                                 "  # a comment, then a blank line\n"
                                 "\n"
                                 "scan\n");
    EXPECT_EQ(run.status, kSuccess) << run.err;
    // The line breaks on both sides make this the output of the name command, a line of its own.
    // The confirmation of name set has the text in quotes and would not match.
    EXPECT_NE(run.out.find("\nMain scope\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("configByte12: 99\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1: NimboFocuser, protocol 1.0.0, hardware 1.0.0, firmware 1.2.3, serial \"NBF 42\""),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("0: NimboFocuserLark, protocol 16.1.0, hardware 1.0.0, firmware 1.2.3, serial "
                           "\"NBF-SIM-0001\", name \"Main scope\""),
              std::string::npos)
        << run.out;
}

TEST(Shell, GoesOnAfterAFailureAndExitsWithTheLastOne) {
    // The statuses in order are 2 for the word that is no number, then 0 for the move. The session
    // ends with 2, as the success does not reset it, and the line after exit is not run.
    const ToolRun run = simulate({"shell"}, "move abc -d 0\nmove 10 -d 0\nexit\nmove 20 -d 0\n");
    EXPECT_EQ(run.status, kUsage);
    EXPECT_EQ(countOf(run.out, "moving by"), 1) << run.out;  // nothing after exit
    EXPECT_NE(run.err.find("distance must be a whole number"), std::string::npos);
    EXPECT_EQ(simulate({"shell"}, "scan\n").status, kSuccess);
}

TEST(Shell, RefusesProcessWideOptionsOnALine) {
    // These options set up the whole process, so they belong on the tool's own command line and
    // come too late inside a session. A shell within a shell is refused the same way. The empty
    // output shows that the scan on the same line was not run either.
    for (const char* line : {"--simulate scan\n", "--verbose scan\n", "--log-level 1 scan\n", "shell\n"}) {
        const ToolRun run = simulate({"shell"}, line);
        EXPECT_EQ(run.status, kUsage) << line;
        EXPECT_EQ(run.out, "") << line;
    }
}

TEST(Shell, ALineItCannotTakeIsNamedByNumberAndTheShellGoesOn) {
    // 9 bytes of command and 5000 of text make 5009, above the limit of 4096. If the line were
    // taken in pieces, its rest would be run as a command of its own.
    const std::string longLine = "name set " + std::string(5000, 'x') + "\n";
    const ToolRun run = runTool({"--simulate=lark", "shell"},
                                withInput("sdk-version\nname set 'open\n" + longLine + "serial\n"));
    EXPECT_EQ(run.status, kUsage);
    EXPECT_NE(run.err.find("nbfocuser: shell: line 2: a ' is not closed"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nbfocuser: shell: line 3: longer than 4096 bytes; none of it was run"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "2.0.2\nNBF-SIM-0001\n");
}

// Which focuser.

struct SelectionCase {
    // Uses the serial command as a probe, since its output tells which focuser was picked. For a
    // success out is the whole output, for a failure it is a part of the message on standard
    // error.
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;  // the serial command's output, or part of the error
};

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, PicksTheFocuserOrSaysWhyNot) {
    const SelectionCase& c = GetParam();
    const ToolRun run = runTool(withArgs(c.args, {"serial"}));
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    if (c.status == kSuccess) {
        // Only standard output is compared. The bundled case turns on -v, whose log lines go to
        // standard error and would break a check that it is empty.
        EXPECT_EQ(run.out, c.out);
    } else {
        EXPECT_NE(run.err.find(c.out), std::string::npos) << run.err;
    }
}

// A selector is compared whole with index, serial number and friendly name: "Sim focuser" begins
// both names and still matches neither. Giving no selector for two focusers is a usage error,
// while one that matches nothing is a failure, and its message lists what is attached. In "-yvd1"
// the bundle ends at d, and what follows is its value; in "-yd" nothing follows, so the next word
// is taken.
INSTANTIATE_TEST_SUITE_P(
    Tool, Selection,
    ::testing::Values(
        SelectionCase{"byIndex", {"--simulate=lark,main", "-d", "1"}, kSuccess, "NBF-SIM-0002\n"},
        SelectionCase{"byIndexZero", {"--simulate=lark,main", "--device=0"}, kSuccess, "NBF-SIM-0001\n"},
        SelectionCase{"bySerial", {"--simulate=lark,main", "-d", "NBF-SIM-0002"}, kSuccess, "NBF-SIM-0002\n"},
        SelectionCase{"byName", {"--simulate=lark,main", "--device", "Sim focuser 1"}, kSuccess, "NBF-SIM-0001\n"},
        SelectionCase{"theOnlyOne", {"--simulate=main"}, kSuccess, "NBF-SIM-0001\n"},
        SelectionCase{"noneGivenOfTwo", {"--simulate=lark,main"}, kUsage, "2 focusers are attached; choose one with -d"},
        SelectionCase{"noMatch", {"--simulate=lark,main", "-d", "Sim focuser"}, kFailure,
                      "no focuser has the index, serial number or friendly name 'Sim focuser'"},
        SelectionCase{"indexBeyondTheScan", {"--simulate=lark,main", "-d", "2"}, kFailure,
                      "'2'; attached: 0: NBF-SIM-0001 \"Sim focuser 1\", 1: NBF-SIM-0002 \"Sim focuser 2\""},
        SelectionCase{"attachedValue", {"--simulate=lark,main", "-d1"}, kSuccess, "NBF-SIM-0002\n"},
        SelectionCase{"bundled", {"--simulate=lark,main", "-yvd1"}, kSuccess, "NBF-SIM-0002\n"},
        SelectionCase{"bundledThenNextWord", {"--simulate=lark,main", "-yd", "1"}, kSuccess, "NBF-SIM-0002\n"},
        SelectionCase{"longPrefix", {"--simulate=lark,main", "--dev=1"}, kSuccess, "NBF-SIM-0002\n"},
        SelectionCase{"noFocuser", {"--simulate=0"}, kFailure, "no focuser found"}),
    [](const ::testing::TestParamInfo<SelectionCase>& p) { return std::string(p.param.name); });

TEST(Tool, ANameTwoFocusersShareSelectsNeither) {
    // Both renames succeed, so a friendly name need not be unique. It is the later selection that
    // fails, instead of quietly taking the first of the two.
    const ToolRun run = simulate({"shell"}, "name set Twin -d 0\nname set Twin -d 1\nserial -d Twin\n");
    EXPECT_EQ(run.status, kFailure);
    EXPECT_NE(run.err.find("2 focusers have the friendly name 'Twin'; choose one by its index"), std::string::npos)
        << run.err;
}

// Bad arguments: refused before anything is sent.

struct BadArgumentCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;
};

void PrintTo(const BadArgumentCase& c, std::ostream* os) { *os << c.name; }

class BadArgument : public ::testing::TestWithParam<BadArgumentCase> {};

TEST_P(BadArgument, IsAUsageError) {
    const BadArgumentCase& c = GetParam();
    // One focuser, so the choice of a focuser cannot fail first and hide the message the case is
    // about.
    const ToolRun run = runTool(withArgs({"--simulate=lark"}, c.args));
    EXPECT_EQ(run.status, kUsage) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;

    const ToolRun asJson = runTool(withArgs({"--simulate=lark", "--json"}, c.args));
    EXPECT_EQ(asJson.status, kUsage);
    // With --json the error document goes to standard output, where a script reads its answers,
    // and carries the same message as the plain form.
    const json doc = parseJson(asJson.out);
    EXPECT_EQ(doc["error"]["kind"], "usage");
    EXPECT_NE(doc["error"]["message"].get<std::string>().find(c.message), std::string::npos) << asJson.out;
}

// One byte more than a friendly name or a Bluetooth name may hold. The test of texts that just fit
// uses 32.
const std::string k33Bytes(33, 'x');

// Numbers are tried right at their edges: 2147483648 is one above the largest 32-bit value,
// -2147483649 one below the smallest, and the 23-digit number would overflow 64 bits too, yet gets
// the same range message. Hexadecimal is read as a plain number, so 0x80000000 is 2147483648 and
// out of range, not a negative bit pattern. An option that exists but belongs to another command
// is told apart from an unknown one. After "--" the word -d0 is an argument to move and no longer
// an option.
INSTANTIATE_TEST_SUITE_P(
    Tool, BadArgument,
    ::testing::Values(
        BadArgumentCase{"notANumber", {"move", "12abc"}, "distance must be a whole number, not '12abc'"},
        BadArgumentCase{"aFraction", {"moveto", "1.5"}, "position must be a whole number"},
        BadArgumentCase{"aboveInt32", {"move", "2147483648"}, "distance must be from -2147483648 to 2147483647"},
        BadArgumentCase{"belowInt32", {"sync", "-2147483649"}, "position must be from -2147483648 to 2147483647"},
        BadArgumentCase{"farBeyondInt32", {"move", "99999999999999999999999"}, "must be from -2147483648"},
        BadArgumentCase{"hexBeyondInt32", {"config", "set", "configInt0=0x80000000"}, "configInt0 must be from"},
        BadArgumentCase{"missingNumber", {"move"}, "needs one distance"},
        BadArgumentCase{"byteAbove255", {"config", "set", "configByte12=256"}, "configByte12 must be from 0 to 255"},
        BadArgumentCase{"byteBelowZero", {"config", "set", "configByte24=-1"}, "configByte24 must be from 0 to 255"},
        BadArgumentCase{"unknownField", {"config", "set", "speed=3"},
                        "unknown field 'speed'; the fields are configInt0, configInt4, configInt8, configByte12"},
        BadArgumentCase{"notAnAssignment", {"config", "set", "configByte12"}, "is not FIELD=VALUE"},
        BadArgumentCase{"nameTooLong", {"name", "set", k33Bytes}, "a friendly name holds at most 32 bytes"},
        BadArgumentCase{"btNameTooLong", {"bt-name", "set", k33Bytes}, "a Bluetooth name holds at most 32 bytes"},
        BadArgumentCase{"serialTooLong", {"serial", "set", std::string(25, '1')},
                        "a serial number holds at most 24 bytes"},
        BadArgumentCase{"nameWithTheSerialKey", {"name", "set", std::string(NBFOCUSER_SERIAL_WRITE_PREFIX) + "X"},
                        "use 'nbfocuser serial set TEXT'"},
        BadArgumentCase{"intervalWithoutWatch", {"status", "--interval", "100"}, "--interval goes with --watch"},
        BadArgumentCase{"countWithoutWatch", {"status", "--count", "3"}, "--count goes with --watch"},
        BadArgumentCase{"countZero", {"status", "--watch", "--count", "0"}, "the count must be from 1"},
        BadArgumentCase{"intervalTooShort", {"status", "--watch", "--interval=5"}, "the interval must be from 10"},
        BadArgumentCase{"unknownOption", {"status", "--fast"}, "unknown option '--fast'"},
        BadArgumentCase{"mistypedBeforeTheCommand", {"--jsn", "scan"}, "unknown option '--jsn'"},
        BadArgumentCase{"unknownShortInABundle", {"-yx", "scan"}, "unknown option '-x'"},
        BadArgumentCase{"ambiguousPrefix", {"--s", "status"}, "option '--s' is ambiguous: --simulate, --status-map"},
        BadArgumentCase{"anotherCommandsOption", {"scan", "--watch"}, "scan: unknown option '--watch' (it goes with 'status')"},
        BadArgumentCase{"valueOnAFlag", {"--yes=1", "scan"}, "option --yes takes no value"},
        BadArgumentCase{"optionsEnded", {"move", "--", "-d0"}, "distance must be a whole number, not '-d0'"},
        BadArgumentCase{"statusMapRole", {"--status-map", "speed=statusInt10", "status"},
                        "--status-map: unknown role 'speed' (position, moving or stalled)"},
        BadArgumentCase{"statusMapField", {"--status-map=moving=statusByte99", "status"},
                        "--status-map: the moving cannot be read from 'statusByte99'"},
        BadArgumentCase{"statusMapTemperature", {"--status-map=position=sensorTemperature", "status"},
                        "the position cannot be read from 'sensorTemperature'"},
        BadArgumentCase{"statusMapForm", {"--status-map=position", "status"}, "'position' is not ROLE=FIELD"},
        BadArgumentCase{"unknownCommand", {"focus"}, "unknown command 'focus'"},
        BadArgumentCase{"noCommand", {}, "no command given"},
        BadArgumentCase{"logLevel", {"--log-level", "4", "scan"}, "the log level must be from 0 to 3"},
        BadArgumentCase{"deviceWithoutValue", {"scan", "-d"}, "option -d needs a value"},
        BadArgumentCase{"upgradeWithoutFile", {"upgrade"}, "needs one PACKAGE_FILE, or --image alone"},
        BadArgumentCase{"upgradeWithBoth", {"upgrade", "--image", "file.nbfw"}, "needs one PACKAGE_FILE, or --image alone"}),
    [](const ::testing::TestParamInfo<BadArgumentCase>& p) { return std::string(p.param.name); });

TEST(Tool, TextsUpToTheFieldSizeAreTaken) {
    const std::string name32(32, 'n');
    // The other side of the limits in the table above: exactly 32 and 24 bytes pass. Each text is
    // read back in the same session and looked for as a whole line, which the quoted confirmation
    // of the set command is not, so a text that was shortened on the way would fail.
    const ToolRun run = runTool({"--simulate=lark", "shell"},
                                withInput("name set " + name32 + "\nname\nserial set " + std::string(24, '7') +
                                            " --yes\nserial\n"));
    EXPECT_EQ(run.status, kSuccess) << run.err;
    EXPECT_NE(run.out.find("\n" + name32 + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n" + std::string(24, '7') + "\n"), std::string::npos) << run.out;
}

TEST(Tool, SimulateWithoutListIsOneFocuserNeedingNoChoice) {
    // The word after a bare --simulate is still the command and not a list. A list has to be
    // attached with an equals sign, as in --simulate=3.
    const ToolRun run = runTool({"--simulate", "status"});
    EXPECT_EQ(run.status, kSuccess) << run.err;
    EXPECT_NE(run.out.find("position:"), std::string::npos) << run.out;
    const json doc = parseJson(runTool({"--simulate", "--json", "scan"}).out);
    ASSERT_EQ(doc["focusers"].size(), 1u);
    EXPECT_EQ(doc["focusers"][0]["model"], "NimboFocuserLark");
}

TEST(Tool, SimulateListIsChecked) {
    // One mistake per list: an unknown model, a version of two parts instead of three, an unknown
    // fault, a version part too large for a byte, and too high a count. Each is a usage error that
    // names the option.
    for (const char* list : {"--simulate=lark,bogus", "--simulate=lark@1.2", "--simulate=main+flaky",
                             "--simulate=lark@256.0.0", "--simulate=34"}) {
        const ToolRun run = runTool({list, "scan"});
        EXPECT_EQ(run.status, kUsage) << list;
        EXPECT_NE(run.err.find("--simulate"), std::string::npos) << list << ": " << run.err;
    }
    const ToolRun run = runTool({"--simulate=3", "--json", "scan"});
    const json doc = parseJson(run.out);
    ASSERT_EQ(doc["focusers"].size(), 3u);
    EXPECT_EQ(doc["focusers"][2]["model"], "NimboFocuserLark");
    // The generation follows the protocol version and not the model: "main" is otherwise of
    // generation 1, and with version 16.0.4 it reports generation 2.
    EXPECT_EQ(parseJson(runTool({"--simulate=main@16.0.4", "--json", "info"}).out)["generation"], 2);
}

// Device errors.

struct DeviceErrorCase {
    // One fault of a simulated focuser and the library result it leads to. The code is the number
    // in the JSON document, and the message is the text of the plain form.
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string message;  // the result's name and sentence
};

void PrintTo(const DeviceErrorCase& c, std::ostream* os) { *os << c.name; }

class DeviceError : public ::testing::TestWithParam<DeviceErrorCase> {};

TEST_P(DeviceError, ShowsTheResultByNameAndSentence) {
    const DeviceErrorCase& c = GetParam();
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(run.status, kFailure);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;

    const ToolRun asJson = runTool(withArgs({"--json"}, c.args));
    EXPECT_EQ(asJson.status, kFailure);
    const json error = parseJson(asJson.out)["error"];
    EXPECT_EQ(error["kind"], "device");
    EXPECT_EQ(error["code"], c.code);
    // The document keeps the name and the sentence apart, and the plain form joins them with a
    // colon. Putting them together here holds both forms to the one expected text, so they cannot
    // drift apart.
    EXPECT_EQ(error["name"].get<std::string>() + ": " + error["message"].get<std::string>(), c.message);
    EXPECT_EQ(parseJson(asJson.out)["result"], "device");
}

INSTANTIATE_TEST_SUITE_P(
    Tool, DeviceError,
    ::testing::Values(
        DeviceErrorCase{"refused", {"--simulate=lark+refuse", "move", "5"}, 64,
                        "NB_ERROR_FAILED: the focuser refused the command"},
        DeviceErrorCase{"refusedConfig", {"--simulate=main+refuse", "config", "set", "configByte12=1"}, 64,
                        "NB_ERROR_FAILED: the focuser refused the command"},
        DeviceErrorCase{"silent", {"--simulate=lark+silent", "name"}, 5,
                        "NB_ERROR_COMMUNICATION: the focuser did not answer"},
        DeviceErrorCase{"noProtocolVersion", {"--simulate=lark@0.0.0", "status"}, 3,
                        "NB_ERROR_INVALID_STATE: the focuser reported no protocol version"}),
    [](const ::testing::TestParamInfo<DeviceErrorCase>& p) { return std::string(p.param.name); });

TEST(Tool, ScanShowsAFocuserThatDoesNotAnswer) {
    // A silent focuser does not spoil the scan: it keeps its place and index in the list, each
    // value that could not be read shows the error's name instead, and the exit status stays a
    // success.
    const ToolRun run = runTool({"--simulate=lark,main+silent", "scan"});
    EXPECT_EQ(run.status, kSuccess);
    EXPECT_NE(run.out.find("1: (NB_ERROR_COMMUNICATION), versions (NB_ERROR_COMMUNICATION), serial "
                           "(NB_ERROR_COMMUNICATION), name (NB_ERROR_COMMUNICATION)\n"),
              std::string::npos)
        << run.out;
    const json doc = parseJson(runTool({"--simulate=lark,main+silent", "--json", "scan"}).out);
    EXPECT_TRUE(doc["focusers"][1]["serialNumber"].is_null());
    EXPECT_EQ(doc["focusers"][1]["errors"]["serialNumber"], "NB_ERROR_COMMUNICATION");
    // errors is there only for a focuser with values that could not be read. Such a value is null
    // in the document, and its reason stands in errors under the same key.
    EXPECT_FALSE(doc["focusers"][0].contains("errors"));
}

// Text from a focuser.

TEST(Tool, ControlAndInvalidBytesFromAFocuserAreEscaped) {
    // Written by another program: the tool itself refuses such a name.
    const std::string shown = "a\\x01b\\xFF\\x1B[31m\\\\\\xC2\\x85\xC3\xA9\\t";
    // In the text expected, a control byte and a byte that is not valid UTF-8 appear as \xNN, a
    // tab as \t, and a backslash is doubled so that it cannot be taken for the start of an escape.
    // C2 85 is valid UTF-8 but encodes a control character, so it is escaped byte by byte. C3 A9
    // is an ordinary letter and passes unchanged.
    const ToolRun plain = runTool({"--simulate=lark+oddname", "shell"}, withInput("name\nbt-name\nscan\n"));
    EXPECT_EQ(plain.status, kSuccess) << plain.err;
    EXPECT_NE(plain.out.find(shown + "\n" + shown + "\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("name \"" + shown + "\"\n"), std::string::npos) << plain.out;
    // No raw escape byte may get through, or a name stored on a focuser could change colours or
    // move the cursor on the user's terminal.
    EXPECT_EQ(plain.out.find('\x1B'), std::string::npos);

    const ToolRun asJson = runTool({"--simulate=lark+oddname", "--json", "shell"}, withInput("name\n"));
    const std::vector<json> docs = jsonLines(asJson.out);
    ASSERT_EQ(docs.size(), 1u) << asJson.out;
    // The document holds the same escaped text as the plain output, even though JSON has escapes
    // of its own. The comparison is made after parsing, so JSON's own quoting is already undone.
    EXPECT_EQ(docs[0]["friendlyName"], shown);
}

// Hostile names from the command line: refused whole, with the reason,
// before any focuser is asked; the name on the focuser stays.
TEST(Tool, HostileNamesAreRefusedAndNothingIsWritten) {
    // The first two are not UTF-8: a lone byte E9, and C0 AF, an overlong form that the standard
    // forbids. The last shows that the limit counts bytes and not characters: 31 letters and one
    // of two bytes are 32 characters but 33 bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"Caf\xE9", "must be UTF-8"},
        {"\xC0\xAF", "must be UTF-8"},
        {"a\tb", "may not hold a control character"},
        {"\x1B[2J", "may not hold a control character"},
        {"a\xC2\x85", "may not hold a control character"},
        {std::string(33, 'x'), "holds at most 32 bytes"},
        {std::string(31, 'x') + "\xC3\xA9", "holds at most 32 bytes"},
    };
    for (const auto& [name, why] : cases) {
        for (const char* command : {"name", "bt-name"}) {
            // The second line reads the friendly name back in the same session, so the refusal and
            // the unchanged name are seen on the same focuser. None of the names holds a line
            // break or a single quote, which would end the line or the quoting early.
            const ToolRun run = runTool({"--simulate=lark", "shell"},
                                        withInput(std::string(command) + " set '" + name + "'\nname\n"));
            EXPECT_NE(run.err.find(why), std::string::npos) << command << " " << ::testing::PrintToString(name) << ": "
                                                            << run.err;
            EXPECT_NE(run.out.find("Sim focuser 1\n"), std::string::npos) << run.out;
            // The message may speak of the name but must not repeat its escape byte raw on the
            // terminal.
            EXPECT_EQ(run.err.find('\x1B'), std::string::npos);
        }
    }
}

// Log lines.

TEST(Tool, VerboseShowsTheLibrarysLogLinesOnStandardError) {
    const std::string found = "NBFocuser:NBFocuserScan() Found 2 focusers\n";
    const ToolRun verbose = simulate({"--verbose", "scan"});
    // Log lines go to standard error, so the output of a command can still be piped or parsed with
    // --verbose on. Without the option the same scan writes nothing there.
    EXPECT_NE(verbose.err.find(found), std::string::npos) << verbose.err;
    EXPECT_EQ(verbose.out.find("NBFocuser:"), std::string::npos);
    EXPECT_EQ(simulate({"scan"}).err, "");
    // Level 1 leaves errors only, so the line about the focusers found disappears here, while the
    // failed query of the silent focuser below still shows.
    EXPECT_EQ(simulate({"-v", "--log-level", "1", "scan"}).err.find(found), std::string::npos);
    const ToolRun errorsOnly = runTool({"--simulate=lark+silent", "-v", "--log-level=1", "name"});
    EXPECT_NE(errorsOnly.err.find("Query() failed"), std::string::npos) << errorsOnly.err;
    EXPECT_EQ(errorsOnly.err.find("Found 1 focusers"), std::string::npos);
}

// Questions.

TEST(Tool, FactoryResetAndSerialSetAskFirst) {
    // A question that is not answered with yes ends as a failure and not as a success, so a script
    // can see that nothing was done. The question itself goes to standard error.
    const ToolRun declined = runTool({"--simulate=lark", "factory-reset"}, withInput("n\n"));
    EXPECT_EQ(declined.status, kFailure);
    EXPECT_NE(declined.err.find("Restore the factory settings of focuser 0? [y/N]"), std::string::npos);
    EXPECT_NE(declined.err.find("not confirmed; nothing was sent"), std::string::npos);
    EXPECT_EQ(runTool({"--simulate=lark", "factory-reset"}, withInput("yes\n")).status, kSuccess);
    // The end of the input counts as no. A run without anybody to answer therefore changes nothing
    // and does not hang on the question.
    EXPECT_EQ(runTool({"--simulate=lark", "serial", "set", "X1"}).status, kFailure);  // no answer at all
    EXPECT_EQ(runTool({"--simulate=lark", "serial", "set", "X1"}, withInput("Y\n")).status, kSuccess);
    // In a shell session the answer is the next line.
    const ToolRun shell = runTool({"--simulate=lark", "shell"}, withInput("serial set X2\ny\nserial\n"));
    // The y is used up as the answer. Had the shell run it as a command, the unknown word would
    // have made the session end with a usage error.
    EXPECT_EQ(shell.status, kSuccess) << shell.err;
    EXPECT_NE(shell.out.find("\nX2\n"), std::string::npos) << shell.out;
}

// status --watch.

TEST(Watch, RepeatsUntilInterruptedWithoutTerminalControlElsewhere) {
    // The watch has no --count and would go on for good. The run is interrupted once the given
    // text has been seen three times, so the test waits for readings and not for a fixed time.
    ToolOptions options;
    options.interruptWhen = "position:";
    options.interruptAfterSeen = 3;
    const ToolRun run = runTool({"--simulate=lark", "status", "--watch", "--interval", "20"}, options);
    EXPECT_EQ(run.status, kSuccess) << run.err;
    EXPECT_GE(countOf(run.out, "thermistor temperature:"), 3) << run.out;
    // Output that is not a terminal gets readings one after another, with no escape codes, so it
    // can be kept in a file.
    EXPECT_EQ(run.out.find('\x1B'), std::string::npos);

    // The JSON form has no "position:" with a colon right behind the word, so it needs another
    // text to wait for.
    options.interruptWhen = "positionSteps";
    const ToolRun asJson = runTool({"--simulate=lark", "--json", "status", "--watch", "--interval=20"}, options);
    EXPECT_EQ(asJson.status, kSuccess);
    const std::vector<json> docs = jsonLines(asJson.out);
    // At least three, since further readings may come before the interrupt takes effect. jsonLines
    // also fails on a cut line, so the interrupt must not break off a document in the middle.
    EXPECT_GE(docs.size(), 3u);
    for (const json& doc : docs) EXPECT_TRUE(doc["raw"].contains("statusInt10"));
}

TEST(Watch, CountReadingsFollowAMoveUnderWay) {
    const ToolRun run = runTool({"--simulate=main", "--json", "shell"},
                                withInput("move 5000\nstatus --watch --interval 100 --count 3\n"));
    EXPECT_EQ(run.status, kSuccess) << run.err;
    const std::vector<json> docs = jsonLines(run.out);
    ASSERT_EQ(docs.size(), 4u) << run.out;
    // docs[0] belongs to the move and the readings are docs[1] to docs[3]. The loop starts at 2 so
    // that each step compares two readings. They span about 200 ms of a move that takes five
    // seconds, so the focuser cannot have arrived yet.
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(docs[i]["moving"], true);
        EXPECT_GT(docs[i]["positionSteps"], docs[i - 1]["positionSteps"]) << run.out;
    }
}

TEST(Watch, CtrlCOnATerminalLeavesTheCursorShown) {
    // Run on a terminal, where the watch draws over its last reading instead of adding lines. The
    // text to wait for is one that a generation-2 focuser shows, hence the lark.
    ToolOptions options;
    options.terminal = true;
    options.interruptWhen = "second thermistor temperature";
    options.interruptAfterSeen = 3;
    const ToolRun run = runTool({"--simulate=lark", "status", "--watch", "--interval", "20"}, options);
    EXPECT_EQ(run.status, kSuccess) << run.out;
    // The terminal codes that hide and show the cursor. Whatever ends the watch has to send the
    // second, or the user's shell would be left without a visible cursor.
    const std::string hide = "\x1B[?25l", show = "\x1B[?25h";
    EXPECT_EQ(run.out.find(hide), 0u) << run.out;
    ASSERT_NE(run.out.rfind(show), std::string::npos) << run.out;
    // Shown again after the last reading and not merely at some point: a reading drawn later would
    // mean that the watch was still running when the cursor came back.
    EXPECT_GT(run.out.rfind(show), run.out.rfind("second thermistor temperature"));
    EXPECT_GE(countOf(run.out, "\x1B[J"), 3) << "redrawn in place";
}

// Firmware.

TEST(Upgrade, LoadsAPackageWithoutAProgressBarWhenNotOnATerminal) {
    const std::string package = writePackage(3, 4096);  // a "NimboFocuserLark" package: 128 blocks
    // -y answers the question in advance, so nothing is asked and standard error can be checked
    // for being empty, which also shows that no progress bar was drawn there.
    const ToolRun run = runTool({"--simulate=lark", "-y", "upgrade", package});
    EXPECT_EQ(run.status, kSuccess) << run.err;
    EXPECT_NE(run.out.find("Focuser 0: firmware loaded from '" + package + "' in "), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
    const json doc = parseJson(runTool({"--simulate=lark", "--json", "-y", "upgrade", package}).out);
    // The size of the whole package file, 24 bytes ahead of the 4096 of the image, 4120 in all.
    EXPECT_EQ(doc["packageBytes"], 24 + 4096);
    EXPECT_TRUE(doc.contains("elapsedMs"));
    std::remove(package.c_str());
}

TEST(Upgrade, DrawsAProgressBarOnATerminal) {
    const std::string package = writePackage(3, 4096);
    ToolOptions options;
    options.terminal = true;
    const ToolRun run = runTool({"--simulate=lark", "-y", "upgrade", package}, options);
    EXPECT_EQ(run.status, kSuccess) << run.out;
    // The image goes over in blocks of 32 bytes, so 4096 bytes are 128 blocks. The bar has to
    // reach its end, and the closing message still follows it.
    EXPECT_NE(run.out.find("100%  128/128 blocks"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("firmware loaded from "), std::string::npos) << run.out;
    std::remove(package.c_str());
}

TEST(Upgrade, AsksBeforeWritingAndSendsNothingWithoutYes) {
    const std::string package = writePackage(3, 4096);
    // A clear no, no answer at all, and a longer text that merely begins with yes. All three
    // decline, so loading firmware takes an exact answer.
    for (const char* answer : {"n\n", "", "yes please\n"}) {
        const ToolRun run = runTool({"--simulate=lark", "upgrade", package}, withInput(answer));
        EXPECT_EQ(run.status, kFailure) << answer;
        EXPECT_NE(run.err.find("Load the firmware in '" + package + "' into focuser 0 (NBF-SIM-0001)? "),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("not confirmed; nothing was sent"), std::string::npos) << run.err;
        // The question and the refusal are on standard error, so output that is piped elsewhere
        // stays free of them.
        EXPECT_EQ(run.out, "");
    }
    const ToolRun yes = runTool({"--simulate=lark", "upgrade", package}, withInput("y\n"));
    EXPECT_EQ(yes.status, kSuccess) << yes.err;
    EXPECT_NE(yes.out.find("firmware loaded from"), std::string::npos) << yes.out;
    std::remove(package.c_str());
}

TEST(Upgrade, FailuresAreReported) {
    // The package is well formed but carries the device code of another model. With -y the
    // question is out of the way, and the refusal comes as a result of the library, shown by name.
    const std::string wrongModel = writePackage(1, 64);  // not for a "NimboFocuserLark"
    const ToolRun refused = runTool({"--simulate=lark", "-y", "upgrade", wrongModel});
    EXPECT_EQ(refused.status, kFailure);
    EXPECT_NE(refused.err.find("NB_ERROR_INVALID_PARAMETER"), std::string::npos) << refused.err;
    std::remove(wrongModel.c_str());

}

// Files that are not firmware packages.

class ScratchDir : public ::testing::Test {
protected:
    // Gives each test a directory of its own. mkdtemp fills in the X's of the array, which is why
    // it is not a literal. The assertion ends the set-up when the directory cannot be made.
    void SetUp() override {
        char path[] = "/tmp/nbfocuser-files-XXXXXX";
        ASSERT_NE(mkdtemp(path), nullptr);
        dir_ = path;
    }
    void TearDown() override {
        // rmdir takes only an empty directory, so the files go first. Anything a test makes there
        // without path(), or takes off the list again, it has to remove itself before this runs.
        for (const std::string& name : made_) std::remove((dir_ + "/" + name).c_str());
        rmdir(dir_.c_str());
    }
    std::string path(const std::string& name) {
        // Noted before the file exists. Removing a name that was not made in the end just fails
        // and does no harm, so a test may stop at any point between the two.
        made_.push_back(name);
        return dir_ + "/" + name;
    }
    std::string dir_;
    std::vector<std::string> made_;
};

struct PackageFileCase {
    // Does two jobs: it names the test, and make() uses it to choose which kind of file to set up.
    // A new row therefore needs a branch there as well.
    const char* name;
    std::string reason;
};

void PrintTo(const PackageFileCase& c, std::ostream* os) { *os << c.name; }

// Takes the parameter through WithParamInterface, because ScratchDir is already a googletest
// fixture. TestWithParam is one too and would bring in a second Test base.
class PackageFile : public ScratchDir, public ::testing::WithParamInterface<PackageFileCase> {
protected:
    // The path to hand the tool for the case's name.
    std::string make(const std::string& kind) {
        if (kind == "directory") {
            const std::string p = path("dir");
            mkdir(p.c_str(), 0700);
            // Moves the directory from the list of files to the list of directories, which this
            // class's TearDown empties before the parent directory is removed.
            made_.pop_back();
            rmdirs_.push_back(p);
            return p;
        }
        if (kind == "fifo") {
            const std::string p = path("fifo");
            // Opening a FIFO for reading normally waits for a writer, and none comes here. A tool
            // that opened the path without regard to its kind would hang instead of reporting.
            mkfifo(p.c_str(), 0600);
            return p;
        }
        if (kind == "tooBig" || kind == "oneAboveTheCap") {
            const std::string p = path("big");
            std::FILE* f = std::fopen(p.c_str(), "wb");
            std::fclose(f);
            // Sparse: the size is what counts.
            EXPECT_EQ(truncate(p.c_str(), kind == "tooBig" ? (1 << 30) : 65537), 0);
            return p;
        }
        // The remaining kinds need nothing made and nothing removed. /dev/zero would supply bytes
        // without end, so it must be turned away by its kind. /proc/self/mem counts as a regular
        // file, so looking at the kind lets it pass and the read itself has to fail.
        if (kind == "missing") return dir_ + "/none.nbfw";
        if (kind == "charDevice") return "/dev/zero";
        if (kind == "kernelFile") return "/proc/self/mem";
        return "";
    }
    void TearDown() override {
        // Before the base class's TearDown, which removes the parent directory and needs it empty
        // by then.
        for (const std::string& p : rmdirs_) rmdir(p.c_str());
        ScratchDir::TearDown();
    }
    std::vector<std::string> rmdirs_;
};

TEST_P(PackageFile, IsRefusedNamingThePathAndTheReason) {
    const PackageFileCase& c = GetParam();
    const std::string file = make(c.name);
    // Neither -y nor an answer is given. A message about the file and not about a missing
    // confirmation shows that the file is checked before the question is asked.
    const ToolRun run = runTool({"--simulate=lark", "upgrade", file});
    EXPECT_EQ(run.status, kFailure) << run.err;
    EXPECT_NE(run.err.find("upgrade: cannot use '" + file + "' as a firmware package: " + c.reason),
              std::string::npos)
        << run.err;
    const json doc = parseJson(runTool({"--simulate=lark", "--json", "upgrade", file}).out);
    EXPECT_EQ(doc["error"]["path"], file);
    // Compared from its beginning only, which leaves room for more detail behind the expected
    // words, such as the system's own account of a read error.
    EXPECT_EQ(doc["error"]["reason"].get<std::string>().rfind(c.reason, 0), 0u) << doc;
    // A shell goes on after it.
    const ToolRun shell = runTool({"--simulate=lark", "shell"}, withInput("upgrade '" + file + "'\nserial\n"));
    EXPECT_EQ(shell.status, kFailure);
    // The exact output shows that the failed upgrade printed nothing there and that the next line
    // ran. The session's status still reports the failure.
    EXPECT_EQ(shell.out, "NBF-SIM-0001\n");
}

// The sizes in the reasons are those that make() sets, and the cap is 65536 bytes. The test next
// to the cap guards against an off-by-one that the very large file would not reveal.
INSTANTIATE_TEST_SUITE_P(
    Tool, PackageFile,
    ::testing::Values(PackageFileCase{"missing", "missing"},
                      PackageFileCase{"directory", "not a regular file (a directory)"},
                      PackageFileCase{"fifo", "not a regular file (a FIFO)"},
                      PackageFileCase{"charDevice", "not a regular file (a character device)"},
                      PackageFileCase{"kernelFile", "cannot be read"},
                      PackageFileCase{"oneAboveTheCap", "too big (65537 bytes; at most 65536)"},
                      PackageFileCase{"tooBig", "too big (1073741824 bytes; at most 65536)"}),
    [](const ::testing::TestParamInfo<PackageFileCase>& p) { return std::string(p.param.name); });

TEST(Upgrade, ImageFailureNamesTheModelsFileAndWhy) {
    struct stat st{};
    // lstat looks at the path itself, so a symbolic link that leads nowhere does not count as an
    // absent file. Just ENOENT does; a path that cannot be looked at for another reason is not
    // called missing.
    const bool missing = lstat(NBFOCUSER_FIRMWARE_PATH_LARK, &st) != 0 && errno == ENOENT;
    const ToolRun run = runTool({"--simulate=lark", "-y", "upgrade", "--image"});
    // The path is fixed when the tool is built, so the result depends on the machine. Where a
    // usable file is installed there, the upgrade succeeds and there is no failure to look at.
    if (run.status == kSuccess) GTEST_SKIP() << "this machine has a usable image file";
    EXPECT_EQ(run.status, kFailure);
    const std::string said = "upgrade: NB_ERROR_FAILED: the firmware file cannot be used: '" +
                             std::string(NBFOCUSER_FIRMWARE_PATH_LARK) + "': ";
    // When the file is there but unusable, the reason cannot be foretold, so only the part up to
    // the path is required. When it is absent the word "missing" has to follow.
    EXPECT_NE(run.err.find(said + (missing ? "missing" : "")), std::string::npos) << run.err;
    const json doc = parseJson(runTool({"--simulate=main", "--json", "-y", "upgrade", "--image"}).out);
    EXPECT_EQ(doc["error"]["path"], NBFOCUSER_FIRMWARE_PATH_MAIN);
    EXPECT_EQ(doc["error"]["message"], "the firmware file cannot be used");
}

// Why an image file could not be used, as upgrade --image says it. The
// build's image paths are outside a test's reach, so the check itself is
// tried here on files of each kind.

struct ImageFileCase {
    const char* name;
    // The largest size in bytes that passes. The file made for a case holds 10 bytes, so 9 refuses
    // it and 10 lets it through.
    std::int64_t limit;
    std::string reason;
};

void PrintTo(const ImageFileCase& c, std::ostream* os) { *os << c.name; }

class ImageFile : public ScratchDir, public ::testing::WithParamInterface<ImageFileCase> {};

TEST_P(ImageFile, ProblemIsFoundByCheckingThePath) {
    const ImageFileCase& c = GetParam();
    const std::string name = c.name;
    const std::string image = path("image.bin");
    // The missing case needs the path to stay empty, and the directory case makes a directory
    // under the same name further down.
    if (name != "missing" && name != "directory") {
        std::FILE* f = std::fopen(image.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("0123456789", f);
        std::fclose(f);
    }
    std::string checked = image;
    int held = -1;
    if (name == "link") {
        // The link leads to a good file of 10 bytes, so being a link is the one thing that can be
        // held against it.
        checked = path("link.bin");
        ASSERT_EQ(symlink(image.c_str(), checked.c_str()), 0);
    } else if (name == "directory") {
        ASSERT_EQ(mkdir(image.c_str(), 0700), 0);
        made_.pop_back();
    } else if (name == "locked") {
        // A flock belongs to the open file and not to the process, so a second open of the same
        // file meets the lock even from within this test. The descriptor has to stay open until
        // the check is done, since closing it gives up the lock.
        held = open(image.c_str(), O_RDONLY);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
    }
    // The check looks for a reason after the fact. For the usable file it finds none of the known
    // ones and falls back to saying that the file may have changed since, so it does not return an
    // empty text.
    EXPECT_EQ(nbclient::imageFileProblem(checked, c.limit), c.reason);
    if (held >= 0) close(held);
    // The name was taken off the fixture's list above, so the directory is removed here, before
    // TearDown removes the one around it.
    if (name == "directory") rmdir(image.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Tool, ImageFile,
    ::testing::Values(
        ImageFileCase{"missing", 100, "missing"},
        ImageFileCase{"link", 100, "a symbolic link, which the library does not follow"},
        ImageFileCase{"directory", 100, "not a regular file (a directory)"},
        ImageFileCase{"tooBig", 9, "too big (10 bytes; at most 9)"},
        ImageFileCase{"locked", 100, "in use by another upgrade (locked)"},
        ImageFileCase{"usable", 10, "could not be read whole (it may have changed since)"}),
    [](const ::testing::TestParamInfo<ImageFileCase>& p) { return std::string(p.param.name); });

// Help and the manual page.

TEST(Help, NamesEveryCommandAndIsTheManualPagesText) {
    const ToolRun help = runTool({"--help"});
    EXPECT_EQ(help.status, kSuccess);
    const ToolRun man = runTool({"--man-page"});
    EXPECT_EQ(man.status, kSuccess);
    EXPECT_EQ(man.out.rfind(".TH NBFOCUSER 1", 0), 0u);
    // Written out by hand: a new command has to be added here to be checked in both the help and
    // the manual page.
    for (const char* command : {"scan", "info", "status", "serial", "sdk-version", "move", "moveto", "stop", "sync",
                                "zero", "clear-stall", "factory-reset", "config", "name", "bt-name", "upgrade",
                                "shell"}) {
        // The blank after the name matters: without it "move" would be found in the line of
        // "moveto", and "serial" in any longer word that begins with it.
        EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
        std::string inRoff;  // minus signs are escaped there
        // Puts the name in the form the page uses, so that "sdk-version" is looked for as
        // "sdk\-version".
        for (const char* c = command; *c; ++c) inRoff += *c == '-' ? std::string("\\-") : std::string(1, *c);
        EXPECT_NE(man.out.find(".B " + inRoff), std::string::npos) << command;
        const ToolRun commandHelp = runTool({command, "--help"});
        EXPECT_EQ(commandHelp.status, kSuccess) << command;
        EXPECT_EQ(commandHelp.out.rfind("Usage: nbfocuser [OPTIONS] ", 0), 0u) << command;
    }
    EXPECT_EQ(runTool({"help", "focus"}).status, kUsage);
    EXPECT_NE(help.out.find("MODEL[@VERSION][+FAULT]"), std::string::npos) << "--simulate's LIST";
    for (const char* section : {".SH JSON OUTPUT", ".SH STATUS FIELDS", ".SH CONFIGURATION FIELDS"})
        EXPECT_NE(man.out.find(section), std::string::npos) << section;
}

// The manual's examples that need no focuser run as written, through sh,
// with the built tool first on the path.
TEST(Help, TheManualsSimulatedExamplesWork) {
    const std::string man = runTool({"--man-page"}).out;
    // From the heading to the end of the page, so sections after the examples are searched too,
    // and the filter below picks out the command lines.
    const std::string examples = man.substr(man.find(".SH EXAMPLES"));
    std::vector<std::string> commands;
    std::istringstream lines(examples);
    for (std::string line; std::getline(lines, line);) {
        // Keeps the bold lines that use --simulate, written with escaped minus signs in the page's
        // source. An example for a real focuser is passed over, as it could not run here.
        if (line.rfind(".B ", 0) != 0 || line.find("\\-\\-simulate") == std::string::npos) continue;
        std::string command;
        // Starts behind ".B " and undoes the two escapes, \- for a minus and \e for a backslash.
        // Thus "\-\-simulate" becomes "--simulate"; the extra step of i skips the second character
        // of the pair.
        for (std::size_t i = 3; i < line.size(); ++i) {
            if (line.compare(i, 2, "\\-") == 0 || line.compare(i, 2, "\\e") == 0) {
                command += line[i + 1] == '-' ? '-' : '\\';
                ++i;
            } else {
                command += line[i];
            }
        }
        commands.push_back(command);
    }
    // If the page's layout changed so that no example was recognised, the loop below would run
    // nothing and the test would pass without testing.
    ASSERT_FALSE(commands.empty());
    std::string toolDir = nbtest::toolPath();
    // Cuts the path at its last slash, which leaves the directory to put on the search path.
    toolDir.resize(toolDir.rfind('/'));
    // Under an emulator the tool cannot be started by name from the search path, so a shell
    // function of that name runs it through the emulator. Otherwise its directory goes first on
    // PATH, ahead of any installed copy. Standard output is dropped, and errors stay visible in
    // the test's log.
    for (const std::string& command : commands) {
        // The examples name the tool by its name alone.
        const std::string script = *nbtest::emulator()
            ? "nbfocuser() { " + nbtest::programShellCommand(nbtest::toolPath()) + " \"$@\"; }; " + command + " >/dev/null"
            : "PATH='" + toolDir + "':$PATH; " + command + " >/dev/null";
        EXPECT_EQ(std::system(script.c_str()), 0) << command;
    }
}

// glibc's syslog() tries to connect again on every line while it has no
// connection; the library asks once per process whether /dev/log answers.
// Counted with strace, where there is one.
TEST(Tool, TheLogChannelConnectsToSyslogOncePerProcess) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    // LeakSanitizer cannot run under ptrace; the sanitizer build checks leaks elsewhere.
    const std::string command = std::string("ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
                                            "strace -f -e trace=connect ") +
                                nbtest::programShellCommand(nbtest::toolPath()) +
                                " --simulate=lark,main --log-level 3 scan 2>&1 >/dev/null";
    // In the command, 2>&1 comes before >/dev/null on purpose. Redirections apply from left to
    // right, so standard error, where strace writes, goes to this pipe and the scan's own output
    // is dropped. The other way round the pipe would stay empty.
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string trace;
    char buffer[4096];
    // Reads to the end before pclose, so that a long trace cannot fill the pipe and leave strace
    // waiting to write.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) trace.append(buffer, n);
    // strace hands on the exit status of the program it traced, so this also shows that the scan
    // succeeded. A trace of a run that broke off early could pass the count below for the wrong
    // reason.
    ASSERT_EQ(::pclose(pipe), 0) << trace;
    // One datagram and one stream attempt at most, whatever the scan logs.
    EXPECT_LE(countOf(trace, "\"/dev/log\""), 2) << trace;
}

}  // namespace

// A simulated run keeps its focusers' locks in a directory of its own and
// removes it; one that was killed leaves its directory, which the next
// simulated run sweeps away once its maker is gone.
TEST(Simulation, LockDirectoriesOfEndedRunsAreSweptAndNoneIsLeft) {
    // A directory of its own to act as TMPDIR, so that the directories of other simulated runs on
    // the machine neither disturb the comparison at the end nor are touched by the test.
    char parent[] = "/tmp/nbfocuser-test-XXXXXX";
    ASSERT_NE(mkdtemp(parent), nullptr);
    const pid_t ended = fork();
    // _exit and not exit, so that the child does not flush the test program's buffers or run its
    // exit handlers a second time.
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    // The child has to be collected as well as ended: until then it remains as a zombie, and its
    // process id would still look like that of a running process.
    waitpid(ended, nullptr, 0);
    const std::string stale = std::string(parent) + "/nbfocuser-sim-" + std::to_string(ended) + "-abcdef";
    // Named by this test's own process id, which is alive for as long as the tool runs. It is the
    // counterpart that the sweep must leave alone.
    const std::string live = std::string(parent) + "/nbfocuser-sim-" + std::to_string(getpid()) + "-abcdef";
    ASSERT_EQ(mkdir(stale.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(live.c_str(), 0700), 0);
    // A file inside, so the sweep has to empty the directory first, as it would for a killed run
    // that left a lock behind. The name writes the slashes of a device path as %2F, which keeps it
    // a single file name.
    std::ofstream(stale + "/%2Fdev%2Fhidraw-sim0").put('\0');

    const char* previous = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the string that getenv returned. After that,
    // previous is only asked whether it was null, to tell an unset variable from an empty one.
    const std::string saved = previous ? previous : "";
    setenv("TMPDIR", parent, 1);
    const ToolRun run = runTool({"--simulate", "scan"});
    // Put back before the checks, so that the tests after this one see the environment they
    // started with whatever the outcome.
    if (previous)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");

    EXPECT_EQ(run.status, kSuccess) << run.err;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(parent)) left.push_back(entry.path().string());
    // Compares the whole listing with the one entry that may remain. A directory swept too little,
    // one swept too much and one left by the tool itself all show up as a difference.
    EXPECT_EQ(left, std::vector<std::string>{live}) << "the ended run's directory is swept, the live one kept, "
                                                        "and the tool's own removed";
    std::filesystem::remove_all(parent);
}
