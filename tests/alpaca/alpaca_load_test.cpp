// The server under load and faults: pollers while a focuser moves, slow
// clients, a silent focuser beside a good one, an unplug and its recovery.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "server_process.h"

namespace {

using nbtest::alpacaGet;
using nbtest::alpacaPut;
using nbtest::member;
using nlohmann::json;

class AlpacaLoadTest : public ::testing::Test {
protected:
    // Called by each case, not by SetUp, because the cases need different simulated focusers and
    // options.
    void start(std::vector<std::string> args) {
        server = std::make_unique<nbtest::ServerProcess>(dir.file("alpaca.json"), std::move(args));
        ASSERT_TRUE(server->started());
        http = server->client();
    }
    // Injects a fault into a simulated focuser. The server must have been started with
    // --simulate-control.
    void control(int index, const std::string& action) {
        const auto r = http->Put(("/simulation/" + std::to_string(index) + "/" + action).c_str(), "", "text/plain");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
    }
    // Polls until the member's answer satisfies want; false after the hang guard.
    template <class Want>
    bool eventually(int n, const std::string& name, Want want) {
        // 600 polls of 25 ms make about 15 s, plus the time of the requests. The condition gets
        // the whole answer, so it can test the error as well as the value.
        for (int i = 0; i < 600; ++i) {
            if (want(alpacaGet(*http, member(n, name)))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    // Members are destroyed in reverse order: the client first, then the server, then the
    // directory with its settings file.
    nbtest::TempDir dir;
    std::unique_ptr<nbtest::ServerProcess> server;
    std::unique_ptr<httplib::Client> http;
};

TEST_F(AlpacaLoadTest, EightPollersSeeAMoveInOrder) {
    start({"--simulate=lark"});
    ASSERT_EQ(alpacaPut(*http, member(0, "connected"), "Connected=true").body["ErrorNumber"], 0);
    ASSERT_EQ(alpacaPut(*http, member(0, "move"), "Position=800").body["ErrorNumber"], 0);
    std::atomic<bool> done{false};
    // The counters are shared by the eight threads and therefore atomic. GoogleTest's checks are
    // made on them after the join, from the main thread.
    std::atomic<int> failures{0}, backwards{0}, answers{0};
    std::vector<std::thread> pollers;
    for (int i = 0; i < 8; ++i) {
        pollers.emplace_back([&] {
            auto client = server->client();
            // Kept per poller, since only the answers on one connection have a definite order.
            // Starting at -1, the first position cannot count as a step back.
            int last = -1;
            while (!done) {
                const auto a = alpacaGet(*client, member(0, "position"));
                // The status is tested first: a 400 carries no JSON object, and value() on it
                // would throw and end the whole process from within a thread.
                if (a.status != 200 || a.body.value("ErrorNumber", -1) != 0) {
                    ++failures;
                    continue;
                }
                const int position = a.body["Value"];
                // Equal positions are fine. Readings of 120, 120, 118 count as one step back.
                if (position < last) ++backwards;
                last = position;
                ++answers;
            }
        });
    }
    const bool arrived =
        eventually(0, "position", [](const nbtest::AlpacaAnswer& a) { return a.body["Value"] == 800; });
    // Set whether or not the focuser arrived, or the pollers would never end. The arrival is
    // checked only after the join, because leaving the case with threads still joinable would
    // terminate the program.
    done = true;
    for (auto& t : pollers) t.join();
    EXPECT_TRUE(arrived);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(backwards, 0) << "a poller saw the position run backwards";
    // More than ten answers per poller on average, which proves that the pollers were really
    // served during the move.
    EXPECT_GT(answers, 80);
}

TEST_F(AlpacaLoadTest, SlowClientsDoNotStarveTheOthers) {
    start({"--simulate=lark"});
    // Connections that send half a request and then nothing.
    std::vector<int> slow;
    for (int i = 0; i < 6; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(server->port()));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        // The header is never finished and the empty line that ends a request never comes, so the
        // server has to keep waiting for the rest. The -1 below leaves out the string's
        // terminating zero.
        const char partial[] = "GET /api/v1/focuser/0/name HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        ::send(fd, partial, sizeof partial - 1, 0);
        slow.push_back(fd);
    }
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i) {
        clients.emplace_back([&] {
            auto client = server->client();
            for (int k = 0; k < 20; ++k)
                if (alpacaGet(*client, member(0, "name")).status == 200) ++answered;
        });
    }
    for (auto& t : clients) t.join();
    // Four clients with 20 requests each: a single failed answer shows.
    EXPECT_EQ(answered, 80);
    // The slow ones were still open meanwhile: the others did not wait them out.
    for (int fd : slow) {
        char byte;
        // Without waiting, -1 means that the connection is open with nothing to read. A closed one
        // would give 0, and an error page from the server would give 1.
        EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), -1) << "a slow connection was already closed";
        ::close(fd);
    }
}

TEST_F(AlpacaLoadTest, ASilentFocuserDoesNotHoldUpAnother) {
    start({"--simulate=lark,main", "--simulate-control"});
    for (int n : {0, 1}) ASSERT_EQ(alpacaPut(*http, member(n, "connected"), "Connected=true").body["ErrorNumber"], 0);
    control(0, "silence");
    // A separate connection keeps requests to the silent focuser pending while the main thread
    // asks the other one. Their answers are not checked here; the one after the join is.
    std::thread silent([&] {
        auto client = server->client();
        for (int i = 0; i < 5; ++i) alpacaGet(*client, member(0, "position"));
    });
    int good = 0;
    // Adds 1 for each answer without an error. A missing ErrorNumber counts as -1 and so as a
    // failure.
    for (int i = 0; i < 50; ++i) good += alpacaGet(*http, member(1, "position")).body.value("ErrorNumber", -1) == 0;
    silent.join();
    EXPECT_EQ(good, 50);
    const auto gone = alpacaGet(*http, member(0, "position"));
    EXPECT_EQ(gone.body["ErrorNumber"], 0x500 + 5) << gone.text;
}

TEST_F(AlpacaLoadTest, AnUnpluggedFocuserComesBackUnderItsNumber) {
    start({"--simulate=lark,main", "--simulate-control"});
    // The whole list is kept, so the comparison at the end covers the names, numbers and UniqueIDs
    // of both focusers at once.
    const json before = alpacaGet(*http, "/management/v1/configureddevices").body["Value"];
    ASSERT_EQ(alpacaPut(*http, member(1, "connected"), "Connected=true").body["ErrorNumber"], 0);
    ASSERT_EQ(alpacaPut(*http, member(1, "move"), "Position=300").body["ErrorNumber"], 0);
    // The focuser has to rest at 300 before it is unplugged, or the position expected after its
    // return would not be certain.
    ASSERT_TRUE(eventually(1, "ismoving", [](const nbtest::AlpacaAnswer& a) { return a.body["Value"] == false; }));

    control(1, "unplug");
    const auto gone = alpacaGet(*http, member(1, "position"));
    // The very next request must report the loss as 0x505, whereas the connected state may take a
    // moment to follow and is polled.
    EXPECT_EQ(gone.body["ErrorNumber"], 0x500 + 5) << gone.text;
    EXPECT_NE(gone.body["ErrorMessage"].get<std::string>().find("NB_ERROR_COMMUNICATION"), std::string::npos);
    EXPECT_NE(gone.body["ErrorMessage"].get<std::string>().find("NBF-SIM-0002"), std::string::npos);
    EXPECT_TRUE(eventually(1, "connected", [](const nbtest::AlpacaAnswer& a) { return a.body["Value"] == false; }));
    EXPECT_EQ(alpacaGet(*http, member(0, "name")).status, 200) << "the other focuser is still served";

    control(1, "replug");
    // No client asks for the connection again: the server has to restore it by itself once the
    // focuser is back.
    EXPECT_TRUE(eventually(1, "connected", [](const nbtest::AlpacaAnswer& a) { return a.body["Value"] == true; }));
    const auto back = alpacaGet(*http, member(1, "position"));
    EXPECT_EQ(back.body["ErrorNumber"], 0) << back.text;
    EXPECT_EQ(back.body["Value"], 300) << "the same focuser";
    EXPECT_EQ(alpacaGet(*http, "/management/v1/configureddevices").body["Value"], before);
}

TEST_F(AlpacaLoadTest, AFocuserPluggedInLaterIsServedToo) {
    start({"--simulate=lark", "--simulate-control"});
    // Sent directly, not through control(), because this path has no focuser index.
    const auto r = http->Put("/simulation/plug", "", "text/plain");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    json devices;
    // A new focuser is found some time after it is plugged in, so the list is polled for up to 400
    // times 25 ms, about 10 s. The empty json has size 0, which lets the loop begin.
    for (int i = 0; i < 400 && devices.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        devices = alpacaGet(*http, "/management/v1/configureddevices").body["Value"];
    }
    ASSERT_EQ(devices.size(), 2u) << devices;
    // The newcomer takes the next number, and the focuser already served keeps 0.
    EXPECT_EQ(devices[1]["DeviceNumber"], 1);
    EXPECT_NE(alpacaGet(*http, member(1, "description")).body["Value"].get<std::string>().find("NBF-SIM-0002"),
              std::string::npos);
}

}  // namespace
