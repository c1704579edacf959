// The nbfocuser tool, driven as a user drives it: arguments and standard
// input in, output and exit status out, against its simulated focusers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "support/firmware_support.h"
#include "support/run_tool.h"

using nbtest::runTool;
using nbtest::ToolOptions;
using nbtest::ToolRun;
using nbtest::withInput;
using json = nlohmann::json;

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

std::vector<std::string> withArgs(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The default pair: index 0 a generation-2 "NimboFocuserLark", index 1 a
// generation-1 "NimboFocuser".
ToolRun simulate(const std::vector<std::string>& args, const std::string& input = "") {
    return runTool(withArgs({"--simulate"}, args), withInput(input));
}

json parseJson(const std::string& text) {
    json doc = json::parse(text, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << "not JSON: " << text;
    return doc;
}

// One JSON document per line, as --json prints them in a shell session.
std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> docs;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) docs.push_back(parseJson(line));
    return docs;
}

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A firmware package in a temporary file.
std::string writePackage(std::uint32_t deviceCode, std::size_t imageSize) {
    nbtest::PackageFields fields;
    fields.deviceCode = deviceCode;
    fields.imageVersion = 0x01030000;
    const nbtest::Bytes package = nbtest::makePackage(nbtest::patternImage(imageSize), fields);
    char path[] = "/tmp/nbfocuser-package-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, package.data(), package.size()), static_cast<ssize_t>(package.size()));
    close(fd);
    return path;
}

// Every command, plain and --json.

struct CommandCase {
    const char* name;
    std::vector<std::string> args;
    std::string plain;        // part of the plain output
    std::string jsonPointer;  // a member of the JSON document
    json jsonValue;           // its value; null: only that it is there
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class EveryCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(EveryCommand, PlainAndJson) {
    const CommandCase& c = GetParam();
    const ToolRun plain = simulate(c.args);
    EXPECT_EQ(plain.status, kSuccess) << plain.err;
    EXPECT_NE(plain.out.find(c.plain), std::string::npos) << plain.out;
    EXPECT_EQ(plain.err, "");

    const ToolRun asJson = simulate(withArgs({"--json"}, c.args));
    EXPECT_EQ(asJson.status, kSuccess) << asJson.err;
    const json doc = parseJson(asJson.out);
    const json::json_pointer pointer(c.jsonPointer);
    ASSERT_TRUE(doc.contains(pointer)) << asJson.out;
    if (!c.jsonValue.is_null()) {
        EXPECT_EQ(doc.at(pointer), c.jsonValue) << asJson.out;
    }
}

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
        CommandCase{"status", {"status", "-d", "0"}, "statusInt10:", "/status/statusByte39", nullptr},
        CommandCase{"serial", {"serial", "-d", "1"}, "NBF-SIM-0002\n", "/serialNumber", "NBF-SIM-0002"},
        CommandCase{"serialGet", {"serial", "get", "-d", "0"}, "NBF-SIM-0001\n", "/serialNumber", "NBF-SIM-0001"},
        CommandCase{"sdkVersion", {"sdk-version"}, "2.0.2\n", "/sdkVersion", "2.0.2"},
        CommandCase{"move", {"move", "500", "-d", "0"}, "Focuser 0: moving by 500.\n", "/distance", 500},
        CommandCase{"moveBack", {"-d", "0", "move", "-500"}, "moving by -500.\n", "/distance", -500},
        CommandCase{"moveto", {"moveto", "-300", "-d", "1"}, "Focuser 1: moving to -300.\n", "/position", -300},
        CommandCase{"stop", {"stop", "-d", "0"}, "Focuser 0: stopped.\n", "/command", "stop"},
        CommandCase{"sync", {"sync", "1234", "-d", "0"}, "position synchronised to 1234.\n", "/position", 1234},
        CommandCase{"zero", {"zero", "-d", "0"}, "position set to zero.\n", "/command", "zero"},
        CommandCase{"clearStall", {"clear-stall", "-d", "0"}, "stall cleared.\n", "/command", "clear-stall"},
        CommandCase{"factoryReset", {"factory-reset", "--yes", "-d", "0"}, "factory settings restored.\n",
                    "/result", "NB_SUCCESS"},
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

TEST(Tool, AGenerationOneFocuserShowsOnlyWhatItKeeps) {
    const json status = parseJson(simulate({"--json", "status", "-d", "1"}).out);
    EXPECT_EQ(status["generation"], 1);
    EXPECT_TRUE(status["status"].contains("statusInt10"));
    EXPECT_FALSE(status["status"].contains("statusByte14"));
    const json config = parseJson(simulate({"--json", "config", "get", "-d", "1"}).out);
    EXPECT_EQ(config["config"].size(), 9u);
    EXPECT_FALSE(config["config"].contains("configByte18"));
    EXPECT_EQ(parseJson(simulate({"--json", "config", "get", "-d", "0"}).out)["config"].size(), 13u);
}

TEST(Tool, ConfigSetNamesTheFieldsAGenerationOneFocuserDoesNotKeep) {
    const ToolRun run = simulate({"config", "set", "configByte12=3", "configInt19=5", "configByte24=1", "-d", "1"});
    EXPECT_EQ(run.status, kSuccess) << run.err;
    EXPECT_NE(run.err.find("is of generation 1 and does not keep configInt19, configByte24"), std::string::npos)
        << run.err;
    const json doc = parseJson(simulate({"--json", "config", "set", "configInt19=5", "-d", "1"}).out);
    EXPECT_EQ(doc["notKept"], json::array({"configInt19"}));
    EXPECT_EQ(simulate({"config", "set", "configInt19=5", "-d", "0"}).err, "");
}

TEST(Tool, ScanWithoutFocusersSaysSo) {
    const ToolRun run = runTool({"--simulate=0", "scan"});
    EXPECT_EQ(run.status, kSuccess);
    EXPECT_EQ(run.out, "No focuser found.\n");
    EXPECT_EQ(parseJson(runTool({"--simulate=0", "--json", "scan"}).out)["focusers"], json::array());
}

// One process, many commands.

TEST(Shell, AMoveShowsProgressInALaterStatus) {
    const ToolRun run = simulate({"--json", "shell"}, "move 5000 -d 0\nstatus -d 0\nstop -d 0\nstatus -d 0\n");
    ASSERT_EQ(run.status, kSuccess) << run.err;
    const std::vector<json> docs = jsonLines(run.out);
    ASSERT_EQ(docs.size(), 4u) << run.out;
    const json& during = docs[1]["status"];
    EXPECT_EQ(during["statusByte8"], 1) << "moving";
    EXPECT_LT(during["statusInt10"].get<std::int64_t>(), 5000);
    EXPECT_EQ(docs[3]["status"]["statusByte8"], 0) << "stopped";
}

TEST(Shell, WritesLastForTheWholeSession) {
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
    const ToolRun run = simulate({"shell"}, "move abc -d 0\nmove 10 -d 0\nexit\nmove 20 -d 0\n");
    EXPECT_EQ(run.status, kUsage);
    EXPECT_EQ(countOf(run.out, "moving by"), 1) << run.out;  // nothing after exit
    EXPECT_NE(run.err.find("distance must be a whole number"), std::string::npos);
    EXPECT_EQ(simulate({"shell"}, "scan\n").status, kSuccess);
}

TEST(Shell, RefusesProcessWideOptionsOnALine) {
    for (const char* line : {"--simulate scan\n", "--verbose scan\n", "--log-level 1 scan\n", "shell\n"}) {
        const ToolRun run = simulate({"shell"}, line);
        EXPECT_EQ(run.status, kUsage) << line;
        EXPECT_EQ(run.out, "") << line;
    }
    const ToolRun unclosed = simulate({"shell"}, "name set 'open\n");
    EXPECT_EQ(unclosed.status, kUsage);
    EXPECT_NE(unclosed.err.find("is not closed"), std::string::npos);
}

// Which focuser.

struct SelectionCase {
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
        EXPECT_EQ(run.out, c.out);
    } else {
        EXPECT_NE(run.err.find(c.out), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tool, Selection,
    ::testing::Values(
        SelectionCase{"byIndex", {"--simulate", "-d", "1"}, kSuccess, "NBF-SIM-0002\n"},
        SelectionCase{"byIndexZero", {"--simulate", "--device=0"}, kSuccess, "NBF-SIM-0001\n"},
        SelectionCase{"bySerial", {"--simulate", "-d", "NBF-SIM-0002"}, kSuccess, "NBF-SIM-0002\n"},
        SelectionCase{"byName", {"--simulate", "--device", "Sim focuser 1"}, kSuccess, "NBF-SIM-0001\n"},
        SelectionCase{"theOnlyOne", {"--simulate=main"}, kSuccess, "NBF-SIM-0001\n"},
        SelectionCase{"noneGivenOfTwo", {"--simulate"}, kUsage, "2 focusers are attached; choose one with -d"},
        SelectionCase{"noMatch", {"--simulate", "-d", "Sim focuser"}, kFailure,
                      "no focuser has the index, serial number or friendly name 'Sim focuser'"},
        SelectionCase{"indexBeyondTheScan", {"--simulate", "-d", "2"}, kFailure, "(2 attached"},
        SelectionCase{"noFocuser", {"--simulate=0"}, kFailure, "no focuser found"}),
    [](const ::testing::TestParamInfo<SelectionCase>& p) { return std::string(p.param.name); });

TEST(Tool, ANameTwoFocusersShareSelectsNeither) {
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
    const ToolRun run = runTool(withArgs({"--simulate=lark"}, c.args));
    EXPECT_EQ(run.status, kUsage) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;

    const ToolRun asJson = runTool(withArgs({"--simulate=lark", "--json"}, c.args));
    EXPECT_EQ(asJson.status, kUsage);
    const json doc = parseJson(asJson.out);
    EXPECT_EQ(doc["error"]["kind"], "usage");
    EXPECT_NE(doc["error"]["message"].get<std::string>().find(c.message), std::string::npos) << asJson.out;
}

const std::string k33Bytes(33, 'x');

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
        BadArgumentCase{"unknownCommand", {"focus"}, "unknown command 'focus'"},
        BadArgumentCase{"noCommand", {}, "no command given"},
        BadArgumentCase{"logLevel", {"--log-level", "4", "scan"}, "the log level must be from 0 to 3"},
        BadArgumentCase{"deviceWithoutValue", {"scan", "-d"}, "option -d needs a value"},
        BadArgumentCase{"upgradeWithoutFile", {"upgrade"}, "needs one PACKAGE_FILE, or --image alone"},
        BadArgumentCase{"upgradeWithBoth", {"upgrade", "--image", "file.nbfw"}, "needs one PACKAGE_FILE, or --image alone"}),
    [](const ::testing::TestParamInfo<BadArgumentCase>& p) { return std::string(p.param.name); });

TEST(Tool, TextsUpToTheFieldSizeAreTaken) {
    const std::string name32(32, 'n');
    const ToolRun run = runTool({"--simulate=lark", "shell"},
                                withInput("name set " + name32 + "\nname\nserial set " + std::string(24, '7') +
                                            " --yes\nserial\n"));
    EXPECT_EQ(run.status, kSuccess) << run.err;
    EXPECT_NE(run.out.find("\n" + name32 + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n" + std::string(24, '7') + "\n"), std::string::npos) << run.out;
}

TEST(Tool, SimulateListIsChecked) {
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
    EXPECT_EQ(parseJson(runTool({"--simulate=main@16.0.4", "--json", "info"}).out)["generation"], 2);
}

// Device errors.

struct DeviceErrorCase {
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
    EXPECT_EQ(error["name"].get<std::string>() + ": " + error["message"].get<std::string>(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Tool, DeviceError,
    ::testing::Values(
        DeviceErrorCase{"refused", {"--simulate=lark+refuse", "move", "5"}, 64,
                        "NB_ERROR_FAILED: the focuser refused the command, or the firmware file cannot be used"},
        DeviceErrorCase{"refusedConfig", {"--simulate=main+refuse", "config", "set", "configByte12=1"}, 64,
                        "NB_ERROR_FAILED: the focuser refused the command, or the firmware file cannot be used"},
        DeviceErrorCase{"silent", {"--simulate=lark+silent", "name"}, 5,
                        "NB_ERROR_COMMUNICATION: the focuser did not answer"},
        DeviceErrorCase{"noProtocolVersion", {"--simulate=lark@0.0.0", "status"}, 3,
                        "NB_ERROR_INVALID_STATE: the focuser reported no protocol version"}),
    [](const ::testing::TestParamInfo<DeviceErrorCase>& p) { return std::string(p.param.name); });

TEST(Tool, ScanShowsAFocuserThatDoesNotAnswer) {
    const ToolRun run = runTool({"--simulate=lark,main+silent", "scan"});
    EXPECT_EQ(run.status, kSuccess);
    EXPECT_NE(run.out.find("1: (NB_ERROR_COMMUNICATION), versions (NB_ERROR_COMMUNICATION), serial "
                           "(NB_ERROR_COMMUNICATION), name (NB_ERROR_COMMUNICATION)\n"),
              std::string::npos)
        << run.out;
    const json doc = parseJson(runTool({"--simulate=lark,main+silent", "--json", "scan"}).out);
    EXPECT_TRUE(doc["focusers"][1]["serialNumber"].is_null());
    EXPECT_EQ(doc["focusers"][1]["errors"]["serialNumber"], "NB_ERROR_COMMUNICATION");
    EXPECT_FALSE(doc["focusers"][0].contains("errors"));
}

// Text from a focuser.

TEST(Tool, ControlAndInvalidBytesFromAFocuserAreEscaped) {
    // Set through the shell, which passes the bytes on as they are.
    const std::string raw = "a\x01" "b\xFF\x1B[31m\\\xC2\x85\xC3\xA9\t";
    const std::string shown = "a\\x01b\\xFF\\x1B[31m\\\\\\xC2\\x85\xC3\xA9\\t";
    const ToolRun plain = runTool({"--simulate=lark", "shell"}, withInput("name set '" + raw + "'\nname\nscan\n"));
    EXPECT_EQ(plain.status, kSuccess) << plain.err;
    EXPECT_NE(plain.out.find("\n" + shown + "\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("name \"" + shown + "\"\n"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find('\x1B'), std::string::npos);

    const ToolRun asJson = runTool({"--simulate=lark", "--json", "shell"}, withInput("name set '" + raw + "'\nname\n"));
    const std::vector<json> docs = jsonLines(asJson.out);
    ASSERT_EQ(docs.size(), 2u) << asJson.out;
    EXPECT_EQ(docs[1]["friendlyName"], shown);
}

// Log lines.

TEST(Tool, VerboseShowsTheLibrarysLogLinesOnStandardError) {
    const std::string found = "NBFocuser:NBFocuserScan() Found 2 focusers\n";
    const ToolRun verbose = simulate({"--verbose", "scan"});
    EXPECT_NE(verbose.err.find(found), std::string::npos) << verbose.err;
    EXPECT_EQ(verbose.out.find("NBFocuser:"), std::string::npos);
    EXPECT_EQ(simulate({"scan"}).err, "");
    EXPECT_EQ(simulate({"-v", "--log-level", "1", "scan"}).err.find(found), std::string::npos);
    const ToolRun errorsOnly = runTool({"--simulate=lark+silent", "-v", "--log-level=1", "name"});
    EXPECT_NE(errorsOnly.err.find("Query() failed"), std::string::npos) << errorsOnly.err;
    EXPECT_EQ(errorsOnly.err.find("Found 1 focusers"), std::string::npos);
}

// Questions.

TEST(Tool, FactoryResetAndSerialSetAskFirst) {
    const ToolRun declined = runTool({"--simulate=lark", "factory-reset"}, withInput("n\n"));
    EXPECT_EQ(declined.status, kFailure);
    EXPECT_NE(declined.err.find("Restore the factory settings of focuser 0? [y/N]"), std::string::npos);
    EXPECT_NE(declined.err.find("not confirmed; nothing was sent"), std::string::npos);
    EXPECT_EQ(runTool({"--simulate=lark", "factory-reset"}, withInput("yes\n")).status, kSuccess);
    EXPECT_EQ(runTool({"--simulate=lark", "serial", "set", "X1"}).status, kFailure);  // no answer at all
    EXPECT_EQ(runTool({"--simulate=lark", "serial", "set", "X1"}, withInput("Y\n")).status, kSuccess);
    // In a shell session the answer is the next line.
    const ToolRun shell = runTool({"--simulate=lark", "shell"}, withInput("serial set X2\ny\nserial\n"));
    EXPECT_EQ(shell.status, kSuccess) << shell.err;
    EXPECT_NE(shell.out.find("\nX2\n"), std::string::npos) << shell.out;
}

// status --watch.

TEST(Watch, RepeatsUntilInterruptedWithoutTerminalControlElsewhere) {
    ToolOptions options;
    options.interruptWhen = "statusInt10";
    options.interruptAfterSeen = 3;
    const ToolRun run = runTool({"--simulate=lark", "status", "--watch", "--interval", "20"}, options);
    EXPECT_EQ(run.status, kSuccess) << run.err;
    EXPECT_GE(countOf(run.out, "thermistorTemperature:"), 3) << run.out;
    EXPECT_EQ(run.out.find('\x1B'), std::string::npos);

    const ToolRun asJson = runTool({"--simulate=lark", "--json", "status", "--watch", "--interval=20"}, options);
    EXPECT_EQ(asJson.status, kSuccess);
    const std::vector<json> docs = jsonLines(asJson.out);
    EXPECT_GE(docs.size(), 3u);
    for (const json& doc : docs) EXPECT_TRUE(doc["status"].contains("statusInt10"));
}

TEST(Watch, CountReadingsFollowAMoveUnderWay) {
    const ToolRun run = runTool({"--simulate=main", "--json", "shell"},
                                withInput("move 5000\nstatus --watch --interval 100 --count 3\n"));
    EXPECT_EQ(run.status, kSuccess) << run.err;
    const std::vector<json> docs = jsonLines(run.out);
    ASSERT_EQ(docs.size(), 4u) << run.out;
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(docs[i]["status"]["statusByte8"], 1);
        EXPECT_GT(docs[i]["status"]["statusInt10"], docs[i - 1]["status"]["statusInt10"]) << run.out;
    }
}

TEST(Watch, CtrlCOnATerminalLeavesTheCursorShown) {
    ToolOptions options;
    options.terminal = true;
    options.interruptWhen = "statusByte39";
    options.interruptAfterSeen = 3;
    const ToolRun run = runTool({"--simulate=lark", "status", "--watch", "--interval", "20"}, options);
    EXPECT_EQ(run.status, kSuccess) << run.out;
    const std::string hide = "\x1B[?25l", show = "\x1B[?25h";
    EXPECT_EQ(run.out.find(hide), 0u) << run.out;
    ASSERT_NE(run.out.rfind(show), std::string::npos) << run.out;
    EXPECT_GT(run.out.rfind(show), run.out.rfind("statusByte39"));
    EXPECT_GE(countOf(run.out, "\x1B[J"), 3) << "redrawn in place";
}

// Firmware.

TEST(Upgrade, LoadsAPackageWithoutAProgressBarWhenNotOnATerminal) {
    const std::string package = writePackage(3, 4096);  // a "NimboFocuserLark" package: 128 blocks
    const ToolRun run = runTool({"--simulate=lark", "upgrade", package});
    EXPECT_EQ(run.status, kSuccess) << run.err;
    EXPECT_NE(run.out.find("Focuser 0: firmware loaded in "), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
    const json doc = parseJson(runTool({"--simulate=lark", "--json", "upgrade", package}).out);
    EXPECT_EQ(doc["packageBytes"], 24 + 4096);
    EXPECT_TRUE(doc.contains("elapsedMs"));
    std::remove(package.c_str());
}

TEST(Upgrade, DrawsAProgressBarOnATerminal) {
    const std::string package = writePackage(3, 4096);
    ToolOptions options;
    options.terminal = true;
    const ToolRun run = runTool({"--simulate=lark", "upgrade", package}, options);
    EXPECT_EQ(run.status, kSuccess) << run.out;
    EXPECT_NE(run.out.find("100%  128/128 blocks"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("firmware loaded in "), std::string::npos) << run.out;
    std::remove(package.c_str());
}

TEST(Upgrade, FailuresAreReported) {
    const std::string wrongModel = writePackage(1, 64);  // not for a "NimboFocuserLark"
    const ToolRun refused = runTool({"--simulate=lark", "upgrade", wrongModel});
    EXPECT_EQ(refused.status, kFailure);
    EXPECT_NE(refused.err.find("NB_ERROR_INVALID_PARAMETER"), std::string::npos) << refused.err;
    std::remove(wrongModel.c_str());

    const ToolRun missing = runTool({"--simulate=lark", "upgrade", "/nonexistent/package.nbfw"});
    EXPECT_EQ(missing.status, kFailure);
    EXPECT_NE(missing.err.find("cannot open '/nonexistent/package.nbfw'"), std::string::npos) << missing.err;

    const ToolRun image = runTool({"--simulate=lark", "upgrade", "--image"});
    EXPECT_EQ(image.status, kFailure);
    EXPECT_NE(image.err.find("NB_ERROR_FAILED"), std::string::npos) << image.err;
}

// Help and the manual page.

TEST(Help, NamesEveryCommandAndIsTheManualPagesText) {
    const ToolRun help = runTool({"--help"});
    EXPECT_EQ(help.status, kSuccess);
    const ToolRun man = runTool({"--man-page"});
    EXPECT_EQ(man.status, kSuccess);
    EXPECT_EQ(man.out.rfind(".TH NBFOCUSER 1", 0), 0u);
    for (const char* command : {"scan", "info", "status", "serial", "sdk-version", "move", "moveto", "stop", "sync",
                                "zero", "clear-stall", "factory-reset", "config", "name", "bt-name", "upgrade",
                                "shell"}) {
        EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
        std::string inRoff;  // minus signs are escaped there
        for (const char* c = command; *c; ++c) inRoff += *c == '-' ? std::string("\\-") : std::string(1, *c);
        EXPECT_NE(man.out.find(".B " + inRoff), std::string::npos) << command;
        const ToolRun commandHelp = runTool({command, "--help"});
        EXPECT_EQ(commandHelp.status, kSuccess) << command;
        EXPECT_EQ(commandHelp.out.rfind("Usage: nbfocuser [OPTIONS] ", 0), 0u) << command;
    }
    EXPECT_EQ(runTool({"help", "focus"}).status, kUsage);
}

}  // namespace
