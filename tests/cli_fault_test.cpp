// The fault matrix for the command-line tool: one shell session per case,
// on two simulated focusers (the second keeps answering, and its status
// --watch waits out a fault without touching the first). Silences of 0.3,
// 1, 3 and 8 s with nothing under way, during a move (followed by status
// --watch through the client layer's link), during a scan and during a
// firmware upload (which ends with an error); an unplug during a move,
// plugged back after the motor has arrived; a stall. Each case ends with a
// move that arrives. One CTest entry each.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "support/firmware_support.h"
#include "support/run_tool.h"

namespace {

using nlohmann::json;

enum class Phase { Idle, Move, Scan, Upload, Unplug, Stall };

struct FaultCase {
    const char* label;
    Phase phase;
    int silenceMs = 0;
};

std::string waitMs(int ms) {  // the other focuser's watch, as a pause
    return "status -d NBF-SIM-0002 --watch --interval 100 --count " + std::to_string(ms / 100 + 1) + "\n";
}

// Until the focuser has arrived (from 3000 at most): readings 100 ms apart for 3.5 s.
const std::string kFollow = "status -d NBF-SIM-0001 --watch --interval 100 --count 35\n";

class ToolFaultTest : public ::testing::TestWithParam<FaultCase> {
protected:
    void TearDown() override {
        if (!package_.empty()) std::remove(package_.c_str());
    }
    std::string package() {
        char path[] = "/tmp/nbf-tool-fault-XXXXXX";
        const int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        close(fd);
        package_ = path;
        const nbtest::Bytes bytes = nbtest::makePackage(nbtest::patternImage(32768));  // 1024 blocks, about 2 s
        std::ofstream(package_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
        return package_;
    }
    std::string package_;
};

std::vector<json> documents(const std::string& out) {
    std::vector<json> docs;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        json doc = json::parse(line, nullptr, false);
        if (!doc.is_discarded()) docs.push_back(doc);
    }
    return docs;
}

// The last status reading: the final watch's, of the first focuser.
json lastReading(const std::vector<json>& docs) {
    for (auto it = docs.rbegin(); it != docs.rend(); ++it)
        if ((*it)["command"] == "status" && (*it)["result"] == "success") return *it;
    return json();
}

TEST_P(ToolFaultTest, EndsWithAMoveThatArrives) {
    const FaultCase& c = GetParam();
    const std::string silence = "simulator silence 0 " + std::to_string(c.silenceMs);
    std::string script;
    switch (c.phase) {
        case Phase::Idle:
            script = silence + "\n" + waitMs(c.silenceMs + 200);
            break;
        case Phase::Move:
            // The watch starts before the silence and follows the focuser
            // through it, rescanning while it is away.
            script = "moveto -d NBF-SIM-0001 3000\n" + silence + " 200\n" +
                     "status -d NBF-SIM-0001 --watch --interval 100 --count " + std::to_string(c.silenceMs / 100 + 40) + "\n";
            break;
        case Phase::Scan:
            script = silence + "\nscan\n" + waitMs(c.silenceMs + 200);
            break;
        case Phase::Upload:
            // --yes: a question would take the script's next line for its answer.
            script = silence + " 300\nupgrade --yes -d NBF-SIM-0001 " + package() + "\n" + waitMs(c.silenceMs);
            break;
        case Phase::Unplug:
            script = "moveto -d NBF-SIM-0001 1500\nsimulator unplug 0\n" + waitMs(2000) + "simulator replug 0\nstatus -d NBF-SIM-0001\n";
            break;
        case Phase::Stall:
            script = "moveto -d NBF-SIM-0001 3000\n" + waitMs(300) + "simulator stall 0\nstatus -d NBF-SIM-0001\nclear-stall -d NBF-SIM-0001\n";
            break;
    }
    script += "moveto -d NBF-SIM-0001 200\n" + kFollow;
    const nbtest::ToolRun run = nbtest::runTool({"--simulate=lark,lark", "--json", "shell"}, nbtest::withInput(script));
    const std::vector<json> docs = documents(run.out);

    if (c.phase == Phase::Upload) {
        bool failed = false;
        // The focuser's error, not a refusal before anything was sent.
        for (const json& doc : docs) failed |= doc["command"] == "upgrade" && doc["result"] == "device";
        EXPECT_TRUE(failed) << "an upload cut by a silence ends with an error: " << run.out;
    }
    if (c.phase == Phase::Unplug) {
        bool own = false;
        for (const json& doc : docs)
            own |= doc["command"] == "status" && doc.value("positionSteps", -1) == 1500;
        EXPECT_TRUE(own) << "the first position after the return is the focuser's own: " << run.out;
    }
    if (c.phase == Phase::Stall) {
        bool stalled = false;
        for (const json& doc : docs) stalled |= doc["command"] == "status" && doc.value("stalled", false);
        EXPECT_TRUE(stalled) << run.out;
    }
    if (c.phase == Phase::Move && c.silenceMs >= 1000) {
        EXPECT_NE(run.err.find("is back"), std::string::npos) << "the watch followed it back: " << run.err;
    }
    const json last = lastReading(docs);
    ASSERT_FALSE(last.is_null()) << run.out << run.err;
    EXPECT_EQ(last["positionSteps"], 200) << run.out << run.err;
    EXPECT_EQ(last["moving"], false) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, ToolFaultTest,
    ::testing::Values(FaultCase{"silent300msIdle", Phase::Idle, 300}, FaultCase{"silent1sIdle", Phase::Idle, 1000},
                      FaultCase{"silent3sIdle", Phase::Idle, 3000}, FaultCase{"silent8sIdle", Phase::Idle, 8000},
                      FaultCase{"silent300msMove", Phase::Move, 300}, FaultCase{"silent1sMove", Phase::Move, 1000},
                      FaultCase{"silent3sMove", Phase::Move, 3000}, FaultCase{"silent8sMove", Phase::Move, 8000},
                      FaultCase{"silent300msScan", Phase::Scan, 300}, FaultCase{"silent1sScan", Phase::Scan, 1000},
                      FaultCase{"silent3sScan", Phase::Scan, 3000}, FaultCase{"silent8sScan", Phase::Scan, 8000},
                      FaultCase{"silent300msUpload", Phase::Upload, 300},
                      FaultCase{"silent1sUpload", Phase::Upload, 1000},
                      FaultCase{"silent3sUpload", Phase::Upload, 3000},
                      FaultCase{"silent8sUpload", Phase::Upload, 8000},
                      FaultCase{"unplugMoveReplugAfterArrival", Phase::Unplug}, FaultCase{"stallMove", Phase::Stall}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.label); });

}  // namespace
