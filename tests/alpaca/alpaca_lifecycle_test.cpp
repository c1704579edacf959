// The server's life: its command line, settings kept across restarts and
// tied to serial numbers, a corrupt settings file, a clean end; and the
// setup API's guards against requests from other sites.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../support/program_command.h"
#include "connection.h"
#include "server_process.h"

namespace {

using nbtest::alpacaGet;
using nbtest::member;
using nlohmann::json;

// Result of one finished run: status is the exit code, or -1 where there is none, and out holds
// stdout and stderr in one text.
struct ServerRun {
    int status;
    std::string out;
};

// The server with arguments that make it end by itself.
ServerRun runServer(const std::string& args) {
    // popen hands the line to a shell, which splits args into words: "--port 70000" arrives as two
    // arguments. The 2>&1 brings the error messages into the same pipe.
    const std::string command = nbtest::programShellCommand(NBFOCUSER_ALPACA_PATH) + " " + args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ServerRun run{-1, {}};
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    // pclose returns a wait status, not an exit code, so it is unpacked before use. The loop above
    // has read to the end of the output first, so the program never writes to a closed pipe.
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A file that cannot be opened gives an empty string, which json::parse then treats as a syntax
// error.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each case pairs a command line with a fragment of the message it must cause. runServer reads
// until the output ends, so a line that the server accepted would start it and hang the test
// instead of failing it.
TEST(AlpacaCommandLine, WrongLinesAreUsageErrors) {
    const std::pair<const char*, const char*> cases[] = {
        {"--port", "needs a value"},
        {"--port 70000", "from 0 to 65535"},
        {"--port abc", "'abc'"},
        {"--discovery-port 0", "from 1 to 65535"},
        {"--no-discovery --discovery-port 4000", "exclude each other"},
        {"--simulate=mars", "unknown model"},
        {"--simulate-control", "needs --simulate"},
        {"--bogus", "unknown option --bogus"},
        {"stray", "unexpected argument stray"},
        {"--help=yes", "takes no value"},
        {"--idle-timeout 2", "from 5 to 3600"},
        {"--max-body-bytes lots", "'lots'"},
        {"--max-connections", "needs a value"},
        {"--max-url-bytes 20000", "below --max-header-bytes"},
    };
    for (const auto& [args, text] : cases) {
        const ServerRun run = runServer(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_NE(run.out.find(text), std::string::npos) << args << ": " << run.out;
        EXPECT_NE(run.out.find("Try 'nbfocuser-alpaca --help'"), std::string::npos) << args;
    }
    const ServerRun help = runServer("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--listen ADDR"), std::string::npos);
    // The placeholder letter is part of the search, so an option listed without its argument fails
    // too.
    for (const char* limit : {"--request-timeout S", "--idle-timeout S", "--max-header-bytes N", "--max-header-fields N",
                              "--max-url-bytes N", "--max-body-bytes N", "--max-connections N",
                              "--max-connections-per-address N"})
        EXPECT_NE(help.out.find(limit), std::string::npos) << limit;
    EXPECT_NE(help.out.find("MODEL[@VERSION][+FAULT]"), std::string::npos) << "the simulated LIST is explained";
    const ServerRun version = runServer("--version");
    EXPECT_EQ(version.status, 0);
    // rfind from position 0 can match only at the very start, which makes it a "starts with" test:
    // 0 on a match, npos otherwise.
    EXPECT_EQ(version.out.rfind("nbfocuser-alpaca ", 0), 0u) << version.out;
}

// Three servers run one after the other on the same settings file: the first stores a change, the
// second must read it back, and the third gets the file with its device numbers swapped.
TEST(AlpacaSettings, KeptAcrossARestartAndTiedToSerialNumbers) {
    nbtest::TempDir dir;
    const std::string config = dir.file("alpaca.json");
    json first;
    {
        // The inner scopes end each server before the next one opens the same file.
        nbtest::ServerProcess server(config, {"--simulate=lark,main"});
        ASSERT_TRUE(server.started());
        auto http = server.client();
        // Kept as the reference: both later runs compare their UniqueIDs with this list.
        first = alpacaGet(*http, "/management/v1/configureddevices").body["Value"];
        // Device 1 is changed and not 0, so that settings applied to the wrong focuser would show.
        // The header is required, or the server answers 403, and maxIncrement has to stay within
        // maxStep.
        const auto r =
            http->Put("/setup/v1/focuser/1/settings", httplib::Headers{{"X-Requested-With", "nbfocuser-setup"}},
                      json{{"name", "Left"}, {"maxStep", 5000}, {"maxIncrement", 2000}}.dump(), "application/json");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        http.reset();  // else the stop waits for the idle connection's keep-alive time
        EXPECT_EQ(server.stop(), 0) << "SIGTERM ends it cleanly";
    }
    {
        nbtest::ServerProcess server(config, {"--simulate=lark,main"});
        ASSERT_TRUE(server.started());
        auto http = server.client();
        const json again = alpacaGet(*http, "/management/v1/configureddevices").body["Value"];
        // An ASSERT, because indexing a const json array past its end is undefined behaviour.
        ASSERT_EQ(again.size(), 2u);
        EXPECT_EQ(again[0]["UniqueID"], first[0]["UniqueID"]);
        EXPECT_EQ(again[1]["UniqueID"], first[1]["UniqueID"]);
        EXPECT_EQ(again[1]["DeviceName"], "Left");
        // Reading the limits through the Alpaca API of a connected device shows that the stored
        // values are in use, not merely listed on the setup side.
        http->Put(member(1, "connected").c_str(), "Connected=true", "application/x-www-form-urlencoded");
        EXPECT_EQ(alpacaGet(*http, member(1, "maxstep")).body["Value"], 5000);
        EXPECT_EQ(alpacaGet(*http, member(1, "maxincrement")).body["Value"], 2000);
        http.reset();
        EXPECT_EQ(server.stop(), 0);
    }
    // The numbers belong to the serial numbers, whatever order a scan finds them in.
    json saved = json::parse(readFile(config));
    // Swaps the two numbers, 0 to 1 and anything else to 0, which keeps them distinct for two
    // focusers. Names and serial numbers stay as saved, and no server is running while the file is
    // edited.
    for (json& focuser : saved["focusers"]) focuser["deviceNumber"] = focuser["deviceNumber"] == 0 ? 1 : 0;
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // closed before the third server reads it.
    std::ofstream(config) << saved.dump();
    nbtest::ServerProcess server(config, {"--simulate=lark,main"});
    ASSERT_TRUE(server.started());
    auto http = server.client();
    const json swapped = alpacaGet(*http, "/management/v1/configureddevices").body["Value"];
    // Number 0 must now be the focuser that was number 1, with its UniqueID, its name "Left" and
    // its serial number in the description.
    EXPECT_EQ(swapped[0]["UniqueID"], first[1]["UniqueID"]);
    EXPECT_EQ(swapped[0]["DeviceName"], "Left");
    EXPECT_NE(alpacaGet(*http, member(0, "description")).body["Value"].get<std::string>().find("NBF-SIM-0002"),
              std::string::npos);
}

// Every option of --help is in the manual page, whoever adds one.
TEST(AlpacaCommandLine, TheManualPageListsEveryOptionOfTheHelp) {
    const ServerRun help = runServer("--help");
    const ServerRun man = runServer("--man-page");
    ASSERT_EQ(man.status, 0) << man.out;
    std::istringstream lines(help.out);
    int options = 0;
    for (std::string line; std::getline(lines, line);) {
        // Only lines with exactly two spaces before a dash introduce an option; headings and
        // deeper indented text are passed over.
        if (line.rfind("  -", 0) != 0) continue;
        // The flags end at the next double space. In "  --listen ADDR  text" that is found at 15,
        // so 13 characters from position 2 give "--listen ADDR". Without a double space the rest
        // of the line is taken.
        const std::string flags = line.substr(2, line.find("  ", 2) - 2);
        std::string escaped;
        // Manual page source writes a literal hyphen as "\-", so "--listen" is looked for as
        // "\-\-listen".
        for (char c : flags) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        // The newlines on both sides make the whole .B line match, so an entry that merely begins
        // with these flags does not count.
        EXPECT_NE(man.out.find("\n.B " + escaped + "\n"), std::string::npos) << flags;
        ++options;
    }
    // Keeps the test from passing on nothing if the layout of the help changes and the loop
    // recognises no option lines.
    EXPECT_GE(options, 8);
    EXPECT_NE(man.out.find("http://ADDR:PORT/setup"), std::string::npos);
    EXPECT_NE(man.out.find(".SH SEE ALSO"), std::string::npos);
}

// A faked /sys and /dev with one focuser whose node is mode 0, and the real
// HID path: the server says which node it may not open, once.
TEST(AlpacaPermissions, AFocuserThatMayNotBeOpenedIsNamed) {
    nbtest::TempDir dir;
    const std::string device = dir.file("tree/sys/class/hidraw/hidraw3/device");
    std::filesystem::create_directories(device);
    std::filesystem::create_directories(dir.file("tree/dev"));
    char uevent[64];
    // The kernel's HID_ID form: bus, vendor and product in hex, the last two padded to eight
    // digits. With the focuser's own IDs the faked device is taken for a real one.
    std::snprintf(uevent, sizeof uevent, "HID_ID=0003:%08X:%08X\n", unsigned{NBFOCUSER_VID}, unsigned{NBFOCUSER_PID});
    std::ofstream(device + "/uevent") << uevent;
    const std::string node = dir.file("tree/dev/hidraw3");
    // An ordinary one-byte file stands in for the device node; its permissions are what the test
    // is about.
    std::ofstream(node).put('\0');
    std::filesystem::permissions(node, std::filesystem::perms::none);

    // No --simulate here, so the server scans the faked tree named by the environment variable.
    // The final true drops the capabilities that would let root open a mode 0 file, so the test
    // also holds when run as root.
    nbtest::ServerProcess server(dir.file("alpaca.json"), {}, {{"NBFOCUSER_DEVICE_TREE", dir.file("tree")}}, true);
    ASSERT_TRUE(server.started());
    // Has to come before errors() is read: stop() is what collects the server's stderr.
    EXPECT_EQ(server.stop(), 0);
    const std::string said = "1 focuser found that this user may not open (" + node + "): see PERMISSIONS in "
                             "nbfocuser-alpaca(1)";
    const std::string& errors = server.errors();
    const std::size_t at = errors.find(said);
    ASSERT_NE(at, std::string::npos) << errors;
    // Searching on from one past the first hit finds any repeat.
    EXPECT_EQ(errors.find(said, at + 1), std::string::npos) << "said once: " << errors;
}

TEST(AlpacaSettings, ACorruptFileIsSetAsideAndDefaultsServed) {
    nbtest::TempDir dir;
    const std::string config = dir.file("alpaca.json");
    // The text breaks off inside the first focuser's object, so the file as a whole is not valid
    // JSON.
    std::ofstream(config) << "{\"format\": 1, \"focusers\": [ {\"serialNumber\": 3";
    nbtest::ServerProcess server(config, {"--simulate=lark"});
    ASSERT_TRUE(server.started());
    auto http = server.client();
    http->Put(member(0, "connected").c_str(), "Connected=true", "application/x-www-form-urlencoded");
    // The default travel shows that nothing of the broken file was applied.
    EXPECT_EQ(alpacaGet(*http, member(0, "maxstep")).body["Value"], NBFOCUSER_DEFAULT_MAX_POSITION);
    http.reset();
    EXPECT_EQ(server.stop(), 0);
    EXPECT_NE(server.errors().find("is corrupt"), std::string::npos) << server.errors();
    int asideCount = 0;
    // The name of the set-aside file has a varying tail, so it is found by its prefix. There must
    // be exactly one, with the broken text unchanged byte for byte.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename();
        if (name.rfind("alpaca.json.corrupt-", 0) == 0) {
            ++asideCount;
            EXPECT_EQ(readFile(entry.path()), "{\"format\": 1, \"focusers\": [ {\"serialNumber\": 3");
        }
    }
    EXPECT_EQ(asideCount, 1);
    // With exceptions off, a missing or broken file parses to a discarded value, which is no
    // object: the check fails instead of throwing.
    EXPECT_TRUE(json::parse(readFile(config), nullptr, false).is_object()) << "a new file in its place";
}

// The order matters: silence the focuser, send the request, wait until the server has taken it,
// then stop. A SIGTERM before that point would not meet a request under way.
TEST(AlpacaShutdown, ARequestUnderWayIsAnsweredBeforeTheEnd) {
    nbtest::TempDir dir;
    nbtest::ServerProcess server(dir.file("alpaca.json"), {"--simulate=lark", "--simulate-control"});
    ASSERT_TRUE(server.started());
    auto http = server.client();
    http->Put(member(0, "connected").c_str(), "Connected=true", "application/x-www-form-urlencoded");
    ASSERT_EQ(http->Put("/simulation/0/silence", "", "text/plain")->status, 200);
    http.reset();  // an idle connection would hold the stop for its keep-alive time
    // A silent focuser's exchange takes its time-out: the stop comes once the
    // server has read the request, while it waits for the focuser.
    nbtest::Connection connection(server.port());
    ASSERT_TRUE(connection.connected());
    // Sent over a plain socket, since the test has to watch when the server takes the bytes and an
    // HTTP client would block until the answer.
    ASSERT_TRUE(connection.send("GET " + member(0, "position") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // Bounds the wait at ten seconds. The short sleeps keep the gap between the server's read and
    // the stop small against the focuser's time-out.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!connection.serverHasReadAll() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_TRUE(connection.serverHasReadAll()) << "the server never read the request";
    // Sampled before stop(), because afterwards a waiting answer no longer tells which came first.
    const bool answeredBeforeTheStop = connection.answered();
    const int status = server.stop();
    // The process has ended by now, but what it sent still waits in this socket's receive buffer.
    const std::string answer = connection.readAll();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
    const std::size_t body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << answer;
    // Skips the four bytes of the blank line to reach the body. The device error, 0x500 + 5 =
    // 1285, travels in the JSON while the HTTP status stays 200.
    EXPECT_EQ(json::parse(answer.substr(body + 4), nullptr, false).value("ErrorNumber", 0), 0x500 + 5) << answer;
    // Holds only after readAll(), which is where the server's close is noticed.
    EXPECT_TRUE(connection.closedByServer());
    // Under a load that held the test past the exchange, the stop came too late to be tested.
    if (answeredBeforeTheStop) GTEST_SKIP() << "answered before the stop came";
}

// Gives each test its own server with one simulated focuser and a fresh settings file, so no
// change carries over from one test to another.
class SetupApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<nbtest::ServerProcess>(dir.file("alpaca.json"),
                                                         std::vector<std::string>{"--simulate=lark"});
        // A fatal failure in SetUp keeps the test body from running, so the tests can use http
        // without checking it.
        ASSERT_TRUE(server->started());
        http = server->client();
    }
    // Returns the HTTP status, or -1 when no response came, which equals no status a test expects.
    // answer is left untouched in that case.
    int put(const std::string& path, const httplib::Headers& headers, const std::string& body,
            std::string* answer = nullptr) {
        const auto r = http->Put(path.c_str(), headers, body, "application/json");
        if (answer && r) *answer = r->body;
        return r ? r->status : -1;
    }
    // Members are destroyed in reverse order: the client first, then the server, and the directory
    // last, once no process uses it.
    nbtest::TempDir dir;
    std::unique_ptr<nbtest::ServerProcess> server;
    std::unique_ptr<httplib::Client> http;
};

TEST_F(SetupApiTest, PagesAreServedAndUnknownDevicesForbidden) {
    for (const char* path : {"/setup", "/setup/v1/focuser/0/setup"}) {
        const auto r = http->Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << path;
        // Only the start is compared, so a charset after the type is accepted.
        EXPECT_EQ(r->get_header_value("Content-Type").rfind("text/html", 0), 0u);
        EXPECT_NE(r->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
    }
    // An unused number, a number that is none, another device type and an unknown asset all get
    // 403, not 404.
    for (const char* path : {"/setup/v1/focuser/1/setup", "/setup/v1/focuser/x/setup", "/setup/v1/telescope/0/setup",
                             "/setup/assets/nothing.js"})
        EXPECT_EQ(http->Get(path)->status, 403) << path;
    EXPECT_EQ(http->Get("/setup/assets/setup.js")->status, 200);
    // The chart library, from Debian's libjs-dygraphs, under the server's own URL.
    const auto chart = http->Get("/setup/assets/dygraphs/dygraph.min.js");
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->status, 200);
    EXPECT_NE(chart->body.find("Dygraph"), std::string::npos);
    // An unlisted file, a path that climbs out, the same climb percent-encoded, and the bare
    // directory.
    for (const char* path : {"/setup/assets/dygraphs/dygraph.js", "/setup/assets/dygraphs/../../../etc/passwd",
                             "/setup/assets/dygraphs/%2e%2e/dygraph.min.js", "/setup/assets/dygraphs/"})
        EXPECT_EQ(http->Get(path)->status, 403) << path << ": only the two files, by name";
    EXPECT_EQ(http->Put("/setup/assets/dygraphs/dygraph.min.js", "", "text/plain")->status, 403);
}

TEST_F(SetupApiTest, SyncAndZeroComeFromThePageAndStayInTheTravel) {
    const httplib::Headers page = {{"X-Requested-With", "nbfocuser-setup"}};
    EXPECT_EQ(put("/setup/v1/focuser/0/sync", {}, json{{"position", 10}}.dump()), 403);
    // The right header does not help when Origin names another site: both are checked.
    EXPECT_EQ(put("/setup/v1/focuser/0/zero", {{"X-Requested-With", "nbfocuser-setup"}, {"Origin", "http://evil.example"}},
                  ""),
              403);
    // Below the travel, above it, a string, and no position at all. A sync outside the travel is
    // refused, whereas a page move is clamped.
    for (const json& bad : {json{{"position", -1}}, json{{"position", 100001}}, json{{"position", "5"}}, json::object()})
        EXPECT_EQ(put("/setup/v1/focuser/0/sync", page, bad.dump()), 400) << bad;
    // Syncing to 321 first makes the later 0 proof that zero did its work. The status is read once
    // without polling, so the new position must show at once.
    EXPECT_EQ(put("/setup/v1/focuser/0/sync", page, json{{"position", 321}}.dump()), 200);
    EXPECT_EQ(json::parse(http->Get("/setup/v1/focuser/0/status")->body)["position"], 321);
    EXPECT_EQ(put("/setup/v1/focuser/0/zero", page, ""), 200);
    EXPECT_EQ(json::parse(http->Get("/setup/v1/focuser/0/status")->body)["position"], 0);
}

TEST_F(SetupApiTest, ChangesComeOnlyFromThePageItself) {
    const std::string path = "/setup/v1/focuser/0/settings";
    // A body that is valid in itself, so a 403 can come only from the guards on the headers.
    const std::string body = json{{"maxStep", 7000}}.dump();
    const httplib::Headers page = {{"X-Requested-With", "nbfocuser-setup"}};
    EXPECT_EQ(put(path, {}, body), 403) << "no custom header";
    EXPECT_EQ(put(path, {{"X-Requested-With", "XMLHttpRequest"}}, body), 403);
    EXPECT_EQ(put(path, {{"X-Requested-With", "nbfocuser-setup"}, {"Origin", "http://evil.example"}}, body), 403);
    EXPECT_EQ(put(path, {{"X-Requested-With", "nbfocuser-setup"}, {"Host", "evil.example"}}, body), 403)
        << "a rebound DNS name";
    EXPECT_EQ(put("/setup/v1/focuser/0/move", {}, json{{"position", 10}}.dump()), 403);
    // The port differs from run to run, so the page's own Origin has to be built here. The same
    // body then passes with 200.
    const std::string host = "127.0.0.1:" + std::to_string(server->port());
    EXPECT_EQ(put(path, {{"X-Requested-With", "nbfocuser-setup"}, {"Origin", "http://" + host}}, body), 200);
    EXPECT_EQ(http->Get(path.c_str())->status, 200);
    EXPECT_EQ(json::parse(http->Get(path.c_str())->body)["maxStep"], 7000);

    std::string answer;
    EXPECT_EQ(put(path, page, json{{"statusFields", {{"position", "statusByte77"}}}}.dump(), &answer), 400);
    EXPECT_NE(answer.find("statusInt10"), std::string::npos) << "the allowed names: " << answer;
    EXPECT_EQ(put(path, page, json{{"statusFields", {{"position", "thermistorTemperature"}}}}.dump()), 400);
    // Measured against the 7000 stored above, so this line depends on the earlier accepted change.
    EXPECT_EQ(put(path, page, json{{"maxIncrement", 8000}}.dump()), 400) << "above MaxStep";
    EXPECT_EQ(put(path, page, json{{"maxStep", 0}}.dump()), 400);
    EXPECT_EQ(put(path, page, json{{"name", ""}}.dump()), 400);
    EXPECT_EQ(put(path, page, "not json"), 400);
    EXPECT_EQ(put(path, page, json{{"statusFields", {{"stalled", "statusShort16"}}}}.dump()), 200);
    EXPECT_EQ(json::parse(http->Get(path.c_str())->body)["statusFields"]["stalled"], "statusShort16");
}

// The page's move takes the Alpaca move's road: clamped to the travel,
// whatever JavaScript made of a long number.
TEST_F(SetupApiTest, APageMoveBeyondAnyNumberGoesToTheTravelLimit) {
    const httplib::Headers page = {{"X-Requested-With", "nbfocuser-setup"}};
    // A short travel with known ends, 0 and 400. maxIncrement equal to maxStep is allowed.
    ASSERT_EQ(put("/setup/v1/focuser/0/settings", page, json{{"maxStep", 400}, {"maxIncrement", 400}}.dump()), 200);
    const std::string move = "/setup/v1/focuser/0/move";
    // 18446744073709551615 is the largest unsigned 64-bit value; squeezed into a signed one it
    // would become -1 and clamp to 0 instead of 400. 1e300 fits no integer type at all, so the
    // clamp has to come before any conversion.
    const std::pair<std::string, int> cases[] = {
        {R"({"position": 18446744073709551615})", 400},
        {R"({"position": 18446744073709552000})", 400},  // as JSON.stringify sends it
        {R"({"position": -9223372036854775808})", 0},
        {R"({"position": 1e300})", 400},
        {R"({"distance": 18446744073709551615})", 400},
        {R"({"distance": -1e300})", 0},
    };
    for (const auto& [body, target] : cases) {
        std::string answer;
        EXPECT_EQ(put(move, page, body, &answer), 200) << body << ": " << answer;
        EXPECT_EQ(json::parse(answer, nullptr, false).value("target", -1), target) << body;
        // Ends the move before the next case. Wherever the focuser halts, the distances are large
        // enough to reach the same limits.
        put("/setup/v1/focuser/0/halt", page, "");
    }
    // Clamping is for whole numbers only: a fraction or a string is refused, even with a value
    // inside the travel.
    EXPECT_EQ(put(move, page, R"({"position": 1.5})"), 400);
    EXPECT_EQ(put(move, page, R"({"position": "12"})"), 400);
}

// Names from the page: refused whole with the reason, the stored name kept.
TEST_F(SetupApiTest, HostileNamesAreRefusedAndTheNameStays) {
    const httplib::Headers page = {{"X-Requested-With", "nbfocuser-setup"}};
    const std::string path = "/setup/v1/focuser/0/settings";
    ASSERT_EQ(put(path, page, json{{"name", "Left scope"}}.dump()), 200);
    // The escapes are valid JSON and become control characters only when decoded, so the check
    // must look at the decoded name. The limit counts bytes: 63 letters plus a two-byte character
    // are 64 characters but 65 bytes, one too many.
    const std::pair<std::string, const char*> cases[] = {
        {"{\"name\": \"Caf\xE9\"}", "JSON"},  // not UTF-8: not JSON either
        {R"({"name": "Caf\udc00"})", "JSON"},
        {R"({"name": "a\tb"})", "control"},
        {R"({"name": "\u001b[2J"})", "control"},
        {R"({"name": "a\u0085"})", "control"},
        {R"({"name": "a\u0000b"})", "control"},
        {json{{"name", std::string(65, 'x')}}.dump(), "at most 64 bytes"},
        {json{{"name", std::string(63, 'x') + "\xC3\xA9"}}.dump(), "at most 64 bytes"},
    };
    for (const auto& [body, why] : cases) {
        std::string answer;
        EXPECT_EQ(put(path, page, body, &answer), 400) << body;
        EXPECT_NE(answer.find(why), std::string::npos) << body << ": " << answer;
        // The reply must not echo a raw escape character, which a terminal showing it would obey.
        EXPECT_EQ(answer.find('\x1B'), std::string::npos);
    }
    // Both the setup API and the Alpaca device list must still give the name set before the
    // refusals.
    EXPECT_EQ(json::parse(http->Get(path.c_str())->body)["name"], "Left scope");
    const auto listed = http->Get("/management/v1/configureddevices");
    ASSERT_TRUE(listed);
    EXPECT_EQ(json::parse(listed->body)["Value"][0]["DeviceName"], "Left scope");
}

}  // namespace
