// Finding the focusers that are there but may not be opened: the uevent
// text as the kernel writes it (and as a hostile tree may not), and the
// choice of nodes over a faked /sys and /dev.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "node_access.h"
#include "support/device_tree.h"

namespace {

// Each table row hands parseHidId one uevent text and states what should come back. The
// UnopenableFocusers tests then go a level up: treeOf builds a DeviceTree over a fake root with
// scripted open results, and unopenableFocusers picks nodes from it. The last two tests check how
// deviceTreeFor chooses a tree and how the found paths become a message. The choice depends on an
// environment variable shared by the whole process, so its test clears it before and after use.
struct HidIdCase {
    const char* name;
    const char* uevent;
    bool parsed;
    unsigned bus, vendor, product;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the row's name in place of
// its raw bytes.
void PrintTo(const HidIdCase& c, std::ostream* os) { *os << c.name; }

class HidIdTest : public ::testing::TestWithParam<HidIdCase> {};

TEST_P(HidIdTest, ReadsOnlyTheKernelsForm) {
    const HidIdCase& c = GetParam();
    unsigned bus = 0, vendor = 0, product = 0;
    ASSERT_EQ(nbclient::parseHidId(c.uevent, bus, vendor, product), c.parsed);
    // A rejected row stops here, so its zero ids are only fillers and the outputs of a failed
    // parse are left unchecked.
    if (!c.parsed) return;
    EXPECT_EQ(bus, c.bus);
    EXPECT_EQ(vendor, c.vendor);
    EXPECT_EQ(product, c.product);
}

// The accepted form is 4, 8 and 8 hex digits with colons between, at the start of a line and
// ending at a newline or the end of the text. In the signs row, "-0001209" is eight characters
// long, so a width check alone would let it through.
INSTANTIATE_TEST_SUITE_P(
    Uevent, HidIdTest,
    ::testing::Values(
        HidIdCase{"usb", "DRIVER=hid-generic\nHID_ID=0003:00001209:00004E46\nHID_NAME=x\n", true, 3, 0x1209, 0x4E46},
        HidIdCase{"lowerCaseLastLine", "HID_ID=0005:0000abcd:0000ef01", true, 5, 0xABCD, 0xEF01},
        HidIdCase{"none", "DRIVER=hid-generic\nHID_NAME=x\n", false, 0, 0, 0},
        HidIdCase{"empty", "", false, 0, 0, 0},
        HidIdCase{"short", "HID_ID=0003:1209:4E46\n", false, 0, 0, 0},
        HidIdCase{"trailing", "HID_ID=0003:00001209:00004E46x\n", false, 0, 0, 0},
        HidIdCase{"notHex", "HID_ID=0003:0000120G:00004E46\n", false, 0, 0, 0},
        HidIdCase{"signs", "HID_ID=0003:-0001209:+0004E46\n", false, 0, 0, 0},
        HidIdCase{"wrongSeparators", "HID_ID=0003-00001209-00004E46\n", false, 0, 0, 0},
        HidIdCase{"keyMidLine", "X_HID_ID=0003:00001209:00004E46\n", false, 0, 0, 0},
        HidIdCase{"carriageReturn", "HID_ID=0003:00001209:00004E46\r\n", false, 0, 0, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// Root opens every file, so the open's answer is the test's.
nbclient::DeviceTree treeOf(const nbtest::FakeDeviceTree& fake, std::map<std::string, int> errors) {
    nbclient::DeviceTree tree;
    tree.sysfs = fake.root() + "/sys";
    tree.dev = fake.root() + "/dev";
    // The map is captured by value because the function outlives this call's parameter.
    tree.openError = [errors](const std::string& path) {
        const auto found = errors.find(path);
        // An unlisted path counts as a missing node; a listed 0 means the open succeeds.
        return found == errors.end() ? ENOENT : found->second;
    };
    return tree;
}

TEST(UnopenableFocusers, NamesRefusedNodesOfTheBuildsIdsInNodeOrder) {
    nbtest::FakeDeviceTree fake;
    const std::string focuser = nbtest::FakeDeviceTree::focuserUevent();
    // hidraw10 is added first and also sorts before hidraw2 as text, so the expected result holds
    // only if nodes are ordered by number.
    for (const char* name : {"hidraw10", "hidraw2", "hidraw3", "hidraw4", "hidraw5", "hidraw6"}) fake.add(name, focuser, 0);
    fake.add("hidraw7", "HID_ID=0003:0000046D:0000C077\n", 0);  // a mouse
    fake.add("hidraw8", std::string(8192, 'A') + focuser, 0);  // the id beyond what a uevent holds
    // This and other1 carry a focuser's uevent and are refused with EACCES, so only their names
    // can exclude them.
    fake.add("hidrawx", focuser, 0);
    fake.add("other1", focuser, 0);
    // Only EACCES and EPERM count as refusals: hidraw3 opens, and hidraw4 is merely busy.
    const nbclient::DeviceTree tree = treeOf(fake, {{fake.node("hidraw10"), EACCES},
                                                    {fake.node("hidraw2"), EPERM},
                                                    {fake.node("hidraw3"), 0},
                                                    {fake.node("hidraw4"), EBUSY},
                                                    {fake.node("hidraw7"), EACCES},
                                                    {fake.node("hidraw8"), EACCES},
                                                    {fake.node("hidrawx"), EACCES},
                                                    {fake.node("other1"), EACCES}});
    // hidraw5 and hidraw6: no node (ENOENT) is no focuser to report.
    EXPECT_EQ(nbclient::unopenableFocusers(tree),
              (std::vector<std::string>{fake.node("hidraw2"), fake.node("hidraw10")}));
}

TEST(UnopenableFocusers, NoTreeOrNoClassDirectoryIsNone) {
    EXPECT_TRUE(nbclient::unopenableFocusers(std::optional<nbclient::DeviceTree>{}).empty());
    nbclient::DeviceTree missing;
    missing.sysfs = "/nonexistent-sysfs";
    EXPECT_TRUE(nbclient::unopenableFocusers(missing).empty());
}

TEST(UnopenableFocusers, SimulationLooksNowhereUnlessATreeIsGiven) {
    unsetenv("NBFOCUSER_DEVICE_TREE");
    EXPECT_FALSE(nbclient::deviceTreeFor(true).has_value());
    ASSERT_TRUE(nbclient::deviceTreeFor(false).has_value());
    EXPECT_EQ(nbclient::deviceTreeFor(false)->sysfs, "/sys");
    // With the variable set, even simulation gets a tree, rooted at its value: "/somewhere" gives
    // "/somewhere/dev".
    setenv("NBFOCUSER_DEVICE_TREE", "/somewhere", 1);
    ASSERT_TRUE(nbclient::deviceTreeFor(true).has_value());
    EXPECT_EQ(nbclient::deviceTreeFor(true)->dev, "/somewhere/dev");
    unsetenv("NBFOCUSER_DEVICE_TREE");
}

TEST(UnopenableFocusers, MessageCountsNamesAndSaysWhatToDo) {
    EXPECT_EQ(nbclient::unopenableMessage({}, "x(1)"), "");
    const std::string one = nbclient::unopenableMessage({"/dev/hidraw3"}, "nbfocuser(1)");
    // rfind with position 0 can match only at the start, so a result of 0 means the message begins
    // with this text.
    EXPECT_EQ(one.rfind("1 focuser found that this user may not open (/dev/hidraw3): see PERMISSIONS in nbfocuser(1)", 0),
              0u)
        << one;
    EXPECT_NE(one.find("plugdev"), std::string::npos) << one;
    const std::string two = nbclient::unopenableMessage({"/dev/hidraw3", "/dev/hidraw4"}, "x(1)");
    EXPECT_EQ(two.rfind("2 focusers found that this user may not open (/dev/hidraw3, /dev/hidraw4)", 0), 0u) << two;
}

}  // namespace
