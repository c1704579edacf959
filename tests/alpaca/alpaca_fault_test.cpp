// The fault matrix over HTTP: silences of 0.3, 1, 3 and 8 s while idle,
// during a move and during the rescan that a lost focuser brings; an unplug
// during a move, plugged back after the motor has arrived; a disconnect and
// connect during a move; a stall. Every case ends with a move that
// arrives, with no client action but polling between. (The server has no
// firmware upload, so that column has no case here.) One CTest entry each.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "server_process.h"

namespace {

using nbtest::alpacaGet;
using nbtest::alpacaPut;
using nbtest::member;
using nlohmann::json;
using namespace std::chrono_literals;

enum class Phase { Idle, Move, Scan, Unplug, Reconnect, Stall };

struct FaultCase {
    const char* label;
    Phase phase;
    std::chrono::milliseconds silence{0};
};

constexpr int kDriverError = 0x500;

class AlpacaFaultTest : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        server = std::make_unique<nbtest::ServerProcess>(dir.file("alpaca.json"),
                                                         std::vector<std::string>{"--simulate=lark", "--simulate-control"});
        ASSERT_TRUE(server->started());
        http = server->client();
        ASSERT_EQ(put("connected", "Connected=true")["ErrorNumber"], 0);
    }
    json get(const std::string& name) { return alpacaGet(*http, member(0, name)).body; }
    json put(const std::string& name, const std::string& form) { return alpacaPut(*http, member(0, name), form).body; }
    void control(const std::string& action) {
        const auto r = http->Put(("/simulation/0/" + action).c_str(), "", "text/plain");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
    }
    // Polls as a client does, every 100 ms, until want holds; false after 20 s.
    template <class Want>
    bool eventually(const std::string& name, Want want) {
        for (int i = 0; i < 200; ++i) {
            if (want(get(name))) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    int position() { return get("position").value("Value", -1); }
    // Starts a move of distance steps and waits until the motor runs.
    int startMove(int distance) {
        const int target = position() + distance;
        EXPECT_EQ(put("move", "Position=" + std::to_string(target))["ErrorNumber"], 0);
        EXPECT_TRUE(eventually("ismoving", [](const json& a) { return a.value("Value", false); }));
        return target;
    }
    // A client polling through a silence: what it meets is an error or a value.
    void silenceWhilePolling(std::chrono::milliseconds length) {
        control("silence");
        const auto end = std::chrono::steady_clock::now() + length;
        while (std::chrono::steady_clock::now() < end) {
            const json answer = get("position");
            const int error = answer.value("ErrorNumber", -1);
            EXPECT_TRUE(error == 0 || error == kDriverError + NB_COMMUNICATION) << answer;
            std::this_thread::sleep_for(100ms);
        }
        control("answer");
    }
    static constexpr int NB_COMMUNICATION = 5;

    void endWithAMoveThatArrives() {
        ASSERT_TRUE(eventually("connected", [](const json& a) { return a.value("Value", false); }))
            << "connected never read true again";
        ASSERT_TRUE(eventually("ismoving", [](const json& a) { return a.value("ErrorNumber", -1) == 0 && !a.value("Value", true); }));
        const int target = position() + 100;
        ASSERT_EQ(put("move", "Position=" + std::to_string(target))["ErrorNumber"], 0);
        ASSERT_TRUE(eventually("ismoving", [](const json& a) { return a.value("ErrorNumber", -1) == 0 && !a.value("Value", true); }));
        EXPECT_EQ(position(), target);
        EXPECT_EQ(get("connected")["Value"], true);
    }

    nbtest::TempDir dir;
    std::unique_ptr<nbtest::ServerProcess> server;
    std::unique_ptr<httplib::Client> http;
};

TEST_P(AlpacaFaultTest, EndsWithAMoveThatArrives) {
    const FaultCase& c = GetParam();
    switch (c.phase) {
        case Phase::Idle:
            silenceWhilePolling(c.silence);
            break;
        case Phase::Move:
            startMove(3000);
            silenceWhilePolling(c.silence);
            break;
        case Phase::Scan: {
            // The first failed read marks the focuser lost; the next one
            // rescans, still in the silence.
            control("silence");
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(get("position")["ErrorNumber"], kDriverError + NB_COMMUNICATION);
            EXPECT_EQ(get("position")["ErrorNumber"], kDriverError + NB_COMMUNICATION);
            std::this_thread::sleep_until(start + c.silence);
            control("answer");
            break;
        }
        case Phase::Unplug: {
            const int target = startMove(1500);
            control("unplug");
            EXPECT_EQ(get("position")["ErrorNumber"], kDriverError + NB_COMMUNICATION);
            std::this_thread::sleep_for(2s);  // the motor arrives meanwhile
            control("replug");
            ASSERT_TRUE(eventually("connected", [](const json& a) { return a.value("Value", false); }));
            EXPECT_EQ(position(), target) << "the first position after the return is the focuser's own";
            break;
        }
        case Phase::Reconnect:
            startMove(3000);
            ASSERT_EQ(put("connected", "Connected=false")["ErrorNumber"], 0);
            ASSERT_EQ(put("connected", "Connected=true")["ErrorNumber"], 0);
            EXPECT_EQ(get("connected")["Value"], true);
            break;
        case Phase::Stall:
            startMove(3000);
            control("stall");
            EXPECT_TRUE(eventually("ismoving", [](const json& a) { return !a.value("Value", true); }));
            break;
    }
    endWithAMoveThatArrives();
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, AlpacaFaultTest,
    ::testing::Values(FaultCase{"silent300msIdle", Phase::Idle, 300ms}, FaultCase{"silent1sIdle", Phase::Idle, 1s},
                      FaultCase{"silent3sIdle", Phase::Idle, 3s}, FaultCase{"silent8sIdle", Phase::Idle, 8s},
                      FaultCase{"silent300msMove", Phase::Move, 300ms}, FaultCase{"silent1sMove", Phase::Move, 1s},
                      FaultCase{"silent3sMove", Phase::Move, 3s}, FaultCase{"silent8sMove", Phase::Move, 8s},
                      FaultCase{"silent300msScan", Phase::Scan, 300ms}, FaultCase{"silent1sScan", Phase::Scan, 1s},
                      FaultCase{"silent3sScan", Phase::Scan, 3s}, FaultCase{"silent8sScan", Phase::Scan, 8s},
                      FaultCase{"unplugMoveReplugAfterArrival", Phase::Unplug},
                      FaultCase{"reconnectMove", Phase::Reconnect}, FaultCase{"stallMove", Phase::Stall}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.label); });

}  // namespace
