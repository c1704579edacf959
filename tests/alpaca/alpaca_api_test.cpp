// The server over HTTP, as an Alpaca client (or ASCOM's conformance checker)
// meets it: management, the members, error numbers, transaction ids, the
// casing rules, bad URLs, moves and their limits, discovery.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "server_process.h"

namespace {

using nbtest::alpacaGet;
using nbtest::alpacaPut;
using nbtest::member;
using nlohmann::json;

// These numbers come back as ErrorNumber in a JSON body sent with HTTP status 200; a request that
// is itself malformed gets status 400 and plain text instead.
constexpr int kNotImplemented = 0x400;
constexpr int kInvalidValue = 0x401;
constexpr int kNotConnected = 0x407;
constexpr int kActionNotImplemented = 0x40C;

// One server for the whole suite: the cases here leave no state behind
// that another depends on (each connects and sets what it uses).
class AlpacaApiTest : public ::testing::Test {
protected:
    // Two simulated focusers, split at the comma: device 0 (lark) does the moves, and device 1
    // (main+refuse) provides the failure case. The directory is made first because the server is
    // given a file path inside it.
    static void SetUpTestSuite() {
        dir = new nbtest::TempDir;
        server = new nbtest::ServerProcess(dir->file("alpaca.json"), {"--simulate=lark,main+refuse"});
    }
    // Reverse order of the setup: the server goes before the directory that holds its settings
    // file.
    static void TearDownTestSuite() {
        delete server;
        delete dir;
    }
    // A failed assertion here keeps the test body from running, so the cases may use http without
    // checking it. The client is new for every case; the server behind it is shared.
    void SetUp() override {
        ASSERT_TRUE(server->started());
        http = server->client();
    }

    // Checks both layers, HTTP status and ErrorNumber, and hands back Value. The default of -1
    // makes an absent ErrorNumber fail, and an absent Value gives a null json. The checks don't
    // end the test, so a caller goes on with what it got.
    json ok(const nbtest::AlpacaAnswer& a) {
        EXPECT_EQ(a.status, 200) << a.text;
        EXPECT_EQ(a.body.value("ErrorNumber", -1), 0) << a.text;
        return a.body.value("Value", json());
    }
    void connect(int n) { ok(alpacaPut(*http, member(n, "connected"), "Connected=true")); }
    // Through the setup API, as the page does.
    void setSettings(int n, const json& settings) {
        // The JSON may name just some settings, and the others keep their values: the move test
        // later sends maxIncrement alone and still counts on maxStep being 600. A failed assertion
        // leaves this helper, not the calling test.
        const auto r =
            http->Put(("/setup/v1/focuser/" + std::to_string(n) + "/settings").c_str(),
                      httplib::Headers{{"X-Requested-With", "nbfocuser-setup"}}, settings.dump(), "application/json");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
    }
    // Sleeps for at most 400 x 25 ms = 10 s in total, then returns without reporting a failure;
    // the position check after it is what notices a motor that is still running. It also returns
    // at once if ismoving is false on the first poll, so it depends on a move reading as moving
    // from its answer on.
    void waitStill(int n) {
        for (int i = 0; i < 400 && ok(alpacaGet(*http, member(n, "ismoving"))) == true; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }

    static nbtest::TempDir* dir;
    static nbtest::ServerProcess* server;
    std::unique_ptr<httplib::Client> http;
};

nbtest::TempDir* AlpacaApiTest::dir = nullptr;
nbtest::ServerProcess* AlpacaApiTest::server = nullptr;

TEST_F(AlpacaApiTest, ManagementListsEveryFocuserWithItsIdentity) {
    EXPECT_EQ(ok(alpacaGet(*http, "/management/apiversions")), json::array({1}));
    const json description = ok(alpacaGet(*http, "/management/v1/description"));
    for (const char* key : {"ServerName", "Manufacturer", "ManufacturerVersion", "Location"})
        EXPECT_TRUE(description.contains(key)) << key;
    const json devices = ok(alpacaGet(*http, "/management/v1/configureddevices"));
    ASSERT_EQ(devices.size(), 2u);
    std::set<std::string> ids;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i]["DeviceType"], "Focuser");
        // Device numbers start at 0 and follow the order of the list without gaps.
        EXPECT_EQ(devices[i]["DeviceNumber"], i);
        EXPECT_FALSE(devices[i]["DeviceName"].get<std::string>().empty());
        ids.insert(devices[i]["UniqueID"].get<std::string>());
    }
    // The set drops duplicates, so a size of 2 proves that the two ids differ.
    EXPECT_EQ(ids.size(), 2u);
}

TEST_F(AlpacaApiTest, CommonMembersAnswerWithoutAConnection) {
    // The exact JSON type counts: the parser gives a non-negative whole number the type
    // number_unsigned, so 4.0 or "4" as the interface version would fail.
    const std::pair<const char*, json::value_t> cases[] = {
        {"description", json::value_t::string},
        {"driverinfo", json::value_t::string},
        {"driverversion", json::value_t::string},
        {"name", json::value_t::string},
        {"interfaceversion", json::value_t::number_unsigned},
        {"supportedactions", json::value_t::array},
        {"connecting", json::value_t::boolean},
    };
    for (const auto& [name, type] : cases) {
        const json value = ok(alpacaGet(*http, member(0, name)));
        EXPECT_EQ(value.type(), type) << name << ": " << value;
    }
    EXPECT_EQ(ok(alpacaGet(*http, member(0, "interfaceversion"))), 4);
    // Asked of device 1, so the serial number in the text must be that of the second focuser and
    // not of the first.
    EXPECT_NE(ok(alpacaGet(*http, member(1, "description"))).get<std::string>().find("NBF-SIM-0002"),
              std::string::npos);
}

TEST_F(AlpacaApiTest, FocuserMembersNeedAConnection) {
    // The shared server may still hold device 0 connected from another case, so the case first
    // brings it to a known state.
    ok(alpacaPut(*http, member(0, "disconnect"), ""));
    EXPECT_EQ(ok(alpacaGet(*http, member(0, "connected"))), false);
    for (const char* name : {"position", "ismoving", "absolute", "maxstep", "temperature", "devicestate"})
        EXPECT_EQ(alpacaGet(*http, member(0, name)).body["ErrorNumber"], kNotConnected) << name;
    EXPECT_EQ(alpacaPut(*http, member(0, "move"), "Position=10").body["ErrorNumber"], kNotConnected);
    // connect and disconnect are methods of their own beside the connected property; the property
    // must show their effect on the very next read.
    ok(alpacaPut(*http, member(0, "connect"), ""));
    EXPECT_EQ(ok(alpacaGet(*http, member(0, "connected"))), true);
    EXPECT_EQ(ok(alpacaGet(*http, member(0, "absolute"))), true);
    EXPECT_EQ(ok(alpacaGet(*http, member(0, "tempcompavailable"))), false);
    EXPECT_EQ(ok(alpacaGet(*http, member(0, "tempcomp"))), false);
    EXPECT_DOUBLE_EQ(ok(alpacaGet(*http, member(0, "temperature"))).get<double>(), 25.0);
    EXPECT_DOUBLE_EQ(ok(alpacaGet(*http, member(0, "stepsize"))).get<double>(), 1.0);
}

TEST_F(AlpacaApiTest, UnimplementedMembersAnswerTheirErrors) {
    connect(0);
    // A form with its expected ErrorNumber; 0 stands for success.
    struct Case {
        const char* name;
        const char* form;
        int error;
    } cases[] = {
        {"action", "Action=Dance&Parameters=", kActionNotImplemented},
        {"commandblind", "Command=X&Raw=true", kNotImplemented},
        {"commandbool", "Command=X&Raw=false", kNotImplemented},
        {"commandstring", "Command=X&Raw=true", kNotImplemented},
        {"tempcomp", "TempComp=true", kNotImplemented},
        {"tempcomp", "TempComp=false", 0},
    };
    for (const Case& c : cases) {
        const auto a = alpacaPut(*http, member(0, c.name), c.form);
        EXPECT_EQ(a.status, 200) << c.name;
        EXPECT_EQ(a.body["ErrorNumber"], c.error) << c.name << " " << c.form;
        // A text is required just for the rows that expect an error.
        if (c.error) {
            EXPECT_FALSE(a.body["ErrorMessage"].get<std::string>().empty());
        }
    }
}

TEST_F(AlpacaApiTest, TransactionIdsAreEchoedAndIncrease) {
    // In a GET the name counts in any casing. An absent or unusable id is echoed as 0 and doesn't
    // spoil the request, which still gets status 200. The upper edge is 32 bits unsigned:
    // 4294967295 is echoed, and 4294967296 becomes 0.
    const std::pair<const char*, unsigned> cases[] = {
        {"?ClientTransactionID=42", 42},
        {"?clienttransactionid=43", 43},
        {"?CLIENTTRANSACTIONID=44", 44},
        {"", 0},
        {"?ClientTransactionID=abc", 0},
        {"?ClientTransactionID=-1", 0},
        {"?ClientTransactionID=4294967295", 4294967295u},
        {"?ClientTransactionID=4294967296", 0},
        {"?ClientID=3&ClientTransactionID=7", 7},
    };
    // Starting from 0 demands a first server id of at least 1. The server is shared with other
    // cases, so the test asks for growth and not for particular values.
    unsigned last = 0;
    for (const auto& [query, expected] : cases) {
        const auto a = alpacaGet(*http, member(0, "name") + query);
        ASSERT_EQ(a.status, 200) << query;
        EXPECT_EQ(a.body["ClientTransactionID"], expected) << query;
        const unsigned serverId = a.body["ServerTransactionID"];
        EXPECT_GT(serverId, last) << query;
        last = serverId;
        EXPECT_TRUE(a.body.contains("ErrorNumber") && a.body.contains("ErrorMessage"));
    }
    // PUT: from the form, as spelled.
    EXPECT_EQ(alpacaPut(*http, member(0, "connect"), "ClientTransactionID=9").body["ClientTransactionID"], 9);
    // A PUT with the id in the wrong casing still succeeds as a request, but the id counts as
    // absent and 0 comes back.
    EXPECT_EQ(alpacaPut(*http, member(0, "connect"), "clienttransactionid=9").body["ClientTransactionID"], 0);
}

TEST_F(AlpacaApiTest, PutNamesCountOnlyAsSpelled) {
    // A name in the wrong casing is a missing parameter, hence status 400 and not an ErrorNumber.
    EXPECT_EQ(alpacaPut(*http, member(0, "connected"), "connected=true").status, 400);
    EXPECT_EQ(alpacaPut(*http, member(0, "connected"), "CONNECTED=true").status, 400);
    // In the query of a PUT they do not count either.
    EXPECT_EQ(http->Put((member(0, "connected") + "?Connected=true").c_str(), "", "application/x-www-form-urlencoded")
                  ->status,
              400);
    // Casing is strict for the name but not for the value: True is taken like true.
    ok(alpacaPut(*http, member(0, "connected"), "Connected=True"));
}

TEST_F(AlpacaApiTest, BadRequestsAre400WithAText) {
    // Each path departs from a served one in the way its text says, so a failure points at one
    // rule of the URL parsing.
    const std::pair<const char*, const char*> gets[] = {
        {"/api/v1/focuser/0/Position", "upper case member"},
        {"/api/v1/Focuser/0/position", "upper case type"},
        {"/API/v1/focuser/0/position", "upper case prefix"},
        {"/api/v1/telescope/0/position", "other device type"},
        {"/api/v1/focuser/abc/position", "malformed number"},
        {"/api/v1/focuser/-1/position", "negative number"},
        {"/api/v1/focuser/4294967296/position", "number beyond 32 bits"},
        {"/api/v1/focuser/2/position", "unknown device"},
        {"/api/v1/focuser/0/nosuchmember", "unknown member"},
        {"/api/v1/focuser/0/position/", "trailing slash"},
        {"/api/v2/focuser/0/position", "other version"},
        {"/api/v1/focuser/0/move", "GET of a PUT member"},
        {"/management/v1/nothing", "unknown management method"},
        {"/anything", "no such path"},
    };
    for (const auto& [path, why] : gets) {
        const auto a = alpacaGet(*http, path);
        EXPECT_EQ(a.status, 400) << why << ": " << path;
        EXPECT_FALSE(a.text.empty()) << why;
        // The body is null when the answer could not be read as JSON.
        EXPECT_TRUE(a.body.is_null()) << why << ": a text, not JSON";
    }
    // The edge of int32 is 2147483647, so 2147483648 can't be read as a Position at all and gets
    // 400. A number that fits but lies outside the travel is no bad request: the move test shows
    // it being clamped.
    const std::pair<const char*, const char*> puts[] = {
        {"", "missing Position"},
        {"Position=abc", "malformed Position"},
        {"Position=2147483648", "Position beyond int32"},
        {"Position=1.5", "fractional Position"},
    };
    for (const auto& [form, why] : puts) EXPECT_EQ(alpacaPut(*http, member(0, "move"), form).status, 400) << why;
    EXPECT_EQ(alpacaPut(*http, member(0, "connected"), "Connected=maybe").status, 400);
    EXPECT_EQ(alpacaPut(*http, member(0, "position"), "").status, 400) << "PUT of a GET member";
    // The path is good here; the HTTP method is what gets refused.
    EXPECT_EQ(http->Delete(member(0, "position").c_str())->status, 400);
}

TEST_F(AlpacaApiTest, OversizedRequestsAreRefused) {
    // The status tells where the excess is: 414 for the URL, 413 for a body. In the first two
    // requests the padding sits in an extra parameter x, so without it they would be well formed.
    EXPECT_EQ(http->Get((member(0, "name") + "?x=" + std::string(9000, 'a')).c_str())->status, 414);
    EXPECT_EQ(http->Put(member(0, "move").c_str(), "Position=1&x=" + std::string(9000, 'a'),
                        "application/x-www-form-urlencoded")
                  ->status,
              413);
    EXPECT_EQ(http->Put("/setup/v1/focuser/0/settings", std::string(70000, ' '), "application/json")->status, 413);
}

TEST_F(AlpacaApiTest, MoveIsClampedToTheTravelAndHaltStops) {
    connect(0);
    // A short travel keeps the moves quick, and an increment as large as the travel lets any move
    // within it pass.
    setSettings(0, {{"maxStep", 600}, {"maxIncrement", 600}});
    EXPECT_EQ(ok(alpacaGet(*http, member(0, "maxstep"))), 600);
    // A move left running by an earlier case has to end first.
    waitStill(0);
    ok(alpacaPut(*http, member(0, "move"), "Position=-50"));
    waitStill(0);
    EXPECT_EQ(ok(alpacaGet(*http, member(0, "position"))), 0) << "below 0 is clamped to 0";

    ok(alpacaPut(*http, member(0, "move"), "Position=5000"));
    // Must be asked before the wait, which would otherwise take a motor not yet reported as moving
    // for one that has arrived.
    EXPECT_EQ(ok(alpacaGet(*http, member(0, "ismoving"))), true) << "moving as soon as move has answered";
    waitStill(0);
    EXPECT_EQ(ok(alpacaGet(*http, member(0, "position"))), 600) << "beyond MaxStep is clamped to MaxStep";

    ok(alpacaPut(*http, member(0, "move"), "Position=0"));
    // Gives the motor time to leave 600 without reaching 0, so that the halt is seen to stop it
    // strictly between the two ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ok(alpacaPut(*http, member(0, "halt"), ""));
    EXPECT_EQ(ok(alpacaGet(*http, member(0, "ismoving"))), false);
    const int stopped = ok(alpacaGet(*http, member(0, "position")));
    EXPECT_GT(stopped, 0);
    EXPECT_LT(stopped, 600);

    // Only the increment changes; maxStep stays at 600.
    setSettings(0, {{"maxIncrement", 100}});
    // Towards the farther end of the travel: near an end the target would be clamped first.
    const int way = stopped > 300 ? -1 : 1;
    // Both sides of the limit: stopped at 450, the target 349 is 101 steps away and refused, while
    // 350 is 100 away and accepted. Going up from 580 instead, 681 would be clamped to 600, just
    // 20 steps, and the refusal would not show.
    const auto far = alpacaPut(*http, member(0, "move"), "Position=" + std::to_string(stopped + way * 101));
    EXPECT_EQ(far.body["ErrorNumber"], kInvalidValue) << far.text;
    ok(alpacaPut(*http, member(0, "move"), "Position=" + std::to_string(stopped + way * 100)));
    waitStill(0);

    // MaxIncrement limits the travel after the clamp: from MaxStep, a move
    // to far beyond it goes nowhere and is no refusal.
    setSettings(0, {{"maxIncrement", 600}});
    ok(alpacaPut(*http, member(0, "move"), "Position=600"));
    waitStill(0);
    setSettings(0, {{"maxIncrement", 10}});
    // Clamped to 600, the target is 0 steps away, within the increment of 10; measured before the
    // clamp it would be far beyond it.
    ok(alpacaPut(*http, member(0, "move"), "Position=2000000000"));
    waitStill(0);
    EXPECT_EQ(ok(alpacaGet(*http, member(0, "position"))), 600);
    // The server keeps settings between cases, so the limits are widened again for those that
    // follow.
    setSettings(0, {{"maxStep", 100000}, {"maxIncrement", 100000}});
}

// A motor that starts 0.3 s after it took the move: IsMoving is true from
// the move's answer on, so a client polling it waits for the arrival.
TEST(AlpacaSlowStart, IsMovingFromTheMoveUntilTheMotorHasArrived) {
    // A server of its own, since the slow start is chosen on the command line. The directory is
    // declared first and so outlives the server.
    nbtest::TempDir dir;
    nbtest::ServerProcess server(dir.file("alpaca.json"), {"--simulate=lark+slowstart"});
    ASSERT_TRUE(server.started());
    const auto http = server.client();
    // Doesn't look at ErrorNumber: an answer without a Value gives null, which equals neither true
    // nor a position, so the comparisons below fail on it.
    const auto value = [&](const std::string& name) { return alpacaGet(*http, member(0, name)).body.value("Value", json()); };
    ASSERT_EQ(alpacaPut(*http, member(0, "connected"), "Connected=true").status, 200);
    ASSERT_EQ(alpacaPut(*http, member(0, "move"), "Position=200").body.value("ErrorNumber", -1), 0);
    EXPECT_EQ(value("ismoving"), true) << "the motor has not started yet";
    // Position 0 shows that the motor still stands while ismoving is already true; both reads have
    // to fall within the delay before the start.
    EXPECT_EQ(value("position"), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (value("ismoving") == true && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Catches both ways out of the loop: ismoving turning false too early, and the 10 s running
    // out.
    EXPECT_EQ(value("position"), 200) << "IsMoving went false before the arrival";
    ASSERT_EQ(alpacaPut(*http, member(0, "halt"), "").status, 200);
    EXPECT_EQ(value("ismoving"), false);
}

// A focuser without a serial number of its own could not keep its device
// number across an unplug: not served, and said so once (the driver's rule too).
TEST(AlpacaFollow, AFocuserWithoutASerialNumberIsNotServed) {
    nbtest::TempDir dir;
    nbtest::ServerProcess server(dir.file("alpaca.json"), {"--simulate=lark+noserial,main"});
    ASSERT_TRUE(server.started());
    const auto http = server.client();
    const json devices = alpacaGet(*http, "/management/v1/configureddevices").body.value("Value", json());
    ASSERT_EQ(devices.size(), 1u) << devices;
    // The focuser left out takes no number: the second simulated one moves up to 0, as its name
    // confirms.
    EXPECT_EQ(devices[0]["DeviceNumber"], 0);
    EXPECT_EQ(alpacaGet(*http, member(0, "name")).body.value("Value", json()), "Sim focuser 2");
    EXPECT_EQ(server.stop(), 0);
    EXPECT_NE(server.errors().find("is not served: its serial number is empty"), std::string::npos) << server.errors();
}

TEST_F(AlpacaApiTest, DeviceStateHoldsTheOperationalProperties) {
    connect(0);
    const json state = ok(alpacaGet(*http, member(0, "devicestate")));
    std::set<std::string> names;
    for (const json& item : state) names.insert(item["Name"].get<std::string>());
    // Comparing whole sets makes a missing name fail as well as an extra one.
    EXPECT_EQ(names, (std::set<std::string>{"IsMoving", "Position", "Temperature", "TimeStamp"}));
    for (const json& item : state) {
        if (item["Name"] == "IsMoving") {
            EXPECT_TRUE(item["Value"].is_boolean());
        } else if (item["Name"] == "Position") {
            EXPECT_TRUE(item["Value"].is_number_integer());
        } else if (item["Name"] == "TimeStamp") {
            // The final Z marks the time as UTC in ISO 8601 notation.
            EXPECT_EQ(item["Value"].get<std::string>().back(), 'Z');
        }
    }
}

TEST_F(AlpacaApiTest, ALibraryFailureIsADriverErrorNamingTheResult) {
    connect(1);  // refuses every command
    const auto a = alpacaPut(*http, member(1, "move"), "Position=10");
    // The library's result is added to the driver error base: 0x500 + 64 = 0x540, or 1344. The
    // message must name that same result.
    EXPECT_EQ(a.body["ErrorNumber"], 0x500 + 64);
    EXPECT_NE(a.body["ErrorMessage"].get<std::string>().find("NB_ERROR_FAILED"), std::string::npos) << a.text;
    // After a move it is a refusal, never a firmware file's fault.
    EXPECT_NE(a.body["ErrorMessage"].get<std::string>().find("refused the command"), std::string::npos) << a.text;
    // Here npos is the wanted outcome: the phrase must be absent.
    EXPECT_EQ(a.body["ErrorMessage"].get<std::string>().find("firmware file"), std::string::npos) << a.text;
}

TEST_F(AlpacaApiTest, DiscoveryAnswersWithThePort) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // The port comes from the running server, not from a constant, and is sent in network byte
    // order.
    to.sin_port = htons(static_cast<std::uint16_t>(server->discoveryPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // An answer comes at once; the wait for none is short.
    const auto ask = [&](const std::string& datagram, int waitMs) -> std::string {
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // Waiting with a limit turns silence into an empty string; recv alone would block for good
        // when the server rightly stays quiet.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return {};
        char reply[256];
        const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
        return n > 0 ? std::string(reply, static_cast<std::size_t>(n)) : std::string();
    };
    // Near misses of the query, one with a wrong ending and one cut short. Each costs the full 200
    // ms, as silence can't be confirmed sooner.
    EXPECT_EQ(ask("alpacadiscovery2x", 200), "") << "not the query";
    EXPECT_EQ(ask("alpaca", 200), "");
    // With exceptions turned off, an empty or broken reply parses to a discarded value, and the
    // comparison below reports it as a plain failure.
    const json reply = json::parse(ask("alpacadiscovery1", 10000), nullptr, false);
    EXPECT_EQ(reply, json({{"AlpacaPort", server->port()}}));
    ::close(fd);
}

}  // namespace
