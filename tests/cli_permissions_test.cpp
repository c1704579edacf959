// The tool on a machine where a focuser is plugged in but this user may not
// open it: the scan and the commands say so instead of "no focuser found".
// The machine's /sys and /dev are stood in for by a faked tree, and the
// tool runs as an unprivileged user (root would open the node).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/device_tree.h"
#include "support/run_tool.h"

namespace {

using nbtest::FakeDeviceTree;
using nbtest::runTool;
using nbtest::ToolOptions;
using nbtest::ToolRun;

ToolRun runIn(const FakeDeviceTree& tree, const std::vector<std::string>& args) {
    ToolOptions options;
    options.environment = {{"NBFOCUSER_DEVICE_TREE", tree.root()}};
    options.unprivileged = true;
    return runTool(args, options);
}

std::string refusal(const std::string& nodes, std::size_t count = 1) {
    return std::to_string(count) + (count == 1 ? " focuser" : " focusers") +
           " found that this user may not open (" + nodes + "): see PERMISSIONS in nbfocuser(1)";
}

TEST(ToolPermissions, ScanNamesTheFocuserThatMayNotBeOpened) {
    FakeDeviceTree tree;
    tree.add("hidraw3", FakeDeviceTree::focuserUevent(), 0);
    const ToolRun run = runIn(tree, {"scan"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out.rfind(refusal(tree.node("hidraw3")), 0), 0u) << run.out;
    EXPECT_NE(run.out.find("sudo adduser "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("No focuser found"), std::string::npos) << run.out;

    const nlohmann::json doc = nlohmann::json::parse(runIn(tree, {"--json", "scan"}).out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_EQ(doc["result"], "failure");
    EXPECT_EQ(doc["focusers"], nlohmann::json::array());
    EXPECT_EQ(doc["unopenable"], nlohmann::json::array({tree.node("hidraw3")}));
}

TEST(ToolPermissions, EveryCommandOnAFocuserSaysTheSame) {
    FakeDeviceTree tree;
    tree.add("hidraw3", FakeDeviceTree::focuserUevent(), 0);
    tree.add("hidraw12", FakeDeviceTree::focuserUevent(), 0);
    const std::string both = refusal(tree.node("hidraw3") + ", " + tree.node("hidraw12"), 2);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"status"}, {"info"}, {"move", "100"}, {"-d", "NBF-0042", "config", "get"}}) {
        const ToolRun run = runIn(tree, args);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_NE(run.err.find(both), std::string::npos) << run.err;
    }
}

TEST(ToolPermissions, OpenableOrForeignNodesAreNoFocuser) {
    FakeDeviceTree tree;
    tree.add("hidraw0", FakeDeviceTree::focuserUevent(), 0666);     // opens: the library would have found it
    tree.add("hidraw1", "HID_ID=0003:0000046D:0000C077\n", 0);       // another device
    tree.add("hidraw2", FakeDeviceTree::focuserUevent(), -1);        // no node
    tree.add("hidraw3", "HID_ID=0003:00001209\nHID_ID=garbage", 0);  // not the kernel's form
    const ToolRun run = runIn(tree, {"scan"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "No focuser found.\n");
}

TEST(ToolPermissions, FocusersThatOpenAreListedAndTheOthersNoted) {
    FakeDeviceTree tree;
    tree.add("hidraw5", FakeDeviceTree::focuserUevent(), 0);
    const ToolRun run = runIn(tree, {"--simulate=1", "scan"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("0: NimboFocuserLark,", 0), 0u) << run.out;
    EXPECT_NE(run.err.find("note: " + refusal(tree.node("hidraw5"))), std::string::npos) << run.err;
}

}  // namespace
