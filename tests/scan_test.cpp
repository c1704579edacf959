// Discovery: ids kept, replaced and refused across scans.
#include <algorithm>
#include <cstdio>

#include "registry/registry.h"
#include "support/sim_fixture.h"

using namespace nbtest;

namespace {

// The helpers build whole log lines with their newline, so the tests tie an id to a device path by
// exact text as well as by the array a scan returns.
class Scan : public SimFixture {
protected:
    static std::string created(int id, const std::string& path) {
        return "NBFocuser:createFocuser() NBFocuser (id = " + std::to_string(id) + ") created for " + path + "\n";
    }
    static std::string existing(int id, const std::string& path) {
        return "NBFocuser:NBFocuserScan() NBFocuser (id = " + std::to_string(id) + ") existing for " + path + "\n";
    }
    static std::string found(int n) { return "NBFocuser:NBFocuserScan() Found " + std::to_string(n) + " focusers\n"; }
    // Counts every result but the invalid-id one as acceptance, so an id still passes when the
    // focuser behind it is silent and the model cannot be read.
    static bool accepted(int id) {
        char model[33];
        return NBFocuserGetProductModel(id, model) != NB_ERROR_INVALID_ID;
    }
};

TEST_F(Scan, TwoFocusersGetConsecutiveIdsInEnumerationOrder) {
    auto a = plug(), b = plug();
    const ScanResult r = scan();
    EXPECT_EQ(r.result, NB_SUCCESS);
    ASSERT_EQ(r.ids.size(), 2u);
    // Only the step between the ids is checked, not their values, so the test does not depend on
    // how many ids were given out before it.
    EXPECT_EQ(r.ids[1], r.ids[0] + 1);
    EXPECT_TRUE(logged(created(r.ids[0], a->path)));
    EXPECT_TRUE(logged(created(r.ids[1], b->path)));
    char line[128];
    std::snprintf(line, sizeof line, "NBFocuser:NBFocuserScan() VID = 0x%04X, PID = %04X, path = %s\n",
                  nbsim::focuserVendorId(), nbsim::focuserProductId(), a->path.c_str());
    EXPECT_TRUE(logged(line));
    EXPECT_TRUE(logged(found(2)));
}

TEST_F(Scan, ASecondScanKeepsIdsAndCreatesNothing) {
    auto a = plug(), b = plug();
    const ScanResult first = scan();
    // The first scan logged its own "created" lines; left in place, they would fail the loop
    // below.
    clearLog();
    const ScanResult second = scan();
    EXPECT_EQ(second.ids, first.ids);
    EXPECT_TRUE(logged(existing(first.ids[0], a->path)));
    EXPECT_TRUE(logged(existing(first.ids[1], b->path)));
    for (const std::string& line : logLines()) EXPECT_EQ(line.find("created"), std::string::npos) << line;
    // One handle after two scans shows that the second went through the handle already open, or at
    // least left no further one behind.
    EXPECT_EQ(locked([&] { return a->openHandles; }), 1);
    // The probe is one model query whose answer is thrown away.
    EXPECT_EQ(sent(a).back(), (Bytes{0x01, 0x00}));
}

TEST_F(Scan, AnUnpluggedFocusersIdIsRefused) {
    auto a = plug(), b = plug();
    const ScanResult first = scan();
    bus().unplug(a);
    const ScanResult second = scan();
    // The remaining focuser moves from index 1 to index 0 of the result but keeps its id: ids
    // belong to the object, not to a place in the array.
    EXPECT_EQ(second.ids, (std::vector<int>{first.ids[1]}));
    EXPECT_FALSE(accepted(first.ids[0]));
    EXPECT_TRUE(accepted(first.ids[1]));
    EXPECT_EQ(locked([&] { return a->openHandles; }), 0);  // destroyed, device closed
}

TEST_F(Scan, ASilentFocuserThatStaysEnumeratedGetsANewId) {
    auto a = plug();
    const int old = scan().ids.at(0);
    // Device state is changed under the bus lock. The device stays plugged in, so its path is
    // still enumerated and only the failed probe can cost it its id.
    locked([&] { a->faults.silent = true; });
    clearLog();
    const ScanResult r = scan();
    ASSERT_EQ(r.ids.size(), 1u);
    // Greater, not merely different: a replacement never gets an id that was given out earlier.
    EXPECT_GT(r.ids[0], old);
    EXPECT_FALSE(accepted(old));
    EXPECT_TRUE(logged("NBFocuser:CNBFocuser::Query() Query() failed, retry count = 0\n"));
    EXPECT_TRUE(logged(created(r.ids[0], a->path)));
    EXPECT_EQ(locked([&] { return a->openHandles; }), 1);  // the old object's handle is closed
}

TEST_F(Scan, AFocuserSilentFromTheStartIsRegisteredWithNoModelOrVersion) {
    auto a = plug();
    locked([&] { a->faults.silent = true; });
    const ScanResult r = scan();
    ASSERT_EQ(r.ids.size(), 1u);
    EXPECT_TRUE(logged("NBFocuser:CNBFocuser::CNBFocuser() Failed to get focuser model\n"));
    EXPECT_TRUE(logged("NBFocuser:CNBFocuser::CNBFocuser() Failed to get focuser versions\n"));
    EXPECT_TRUE(logged(created(r.ids[0], a->path)));
    // Taken before the lookup and held to the end of the test, so the registry cannot drop the
    // object while the pointer is in use.
    nbf::platform::LockGuard guard(nbf::registryLock);
    const nbf::CNBFocuser* focuser = nbf::findFocuser(r.ids[0]);
    ASSERT_NE(focuser, nullptr);
    EXPECT_STREQ(focuser->modelName, "");
    EXPECT_EQ(focuser->versionInfo.protocolVersion, 0u);
    // With no model read there is nothing to derive a generation from, so the object stays at None
    // along with its empty name and zero versions.
    EXPECT_EQ(focuser->generation(), nbf::Generation::None);
}

// A focuser silent while it was found cannot read a status until a scan
// finds it answering and replaces its object by a whole one.
TEST_F(Scan, AFocuserSilentAtConstructionIsMadeWholeByTheNextScanThatFindsItAnswering) {
    auto a = plug();
    locked([&] { a->faults.silent = true; });
    const int first = scan().ids.at(0);
    NBFocuserStatus status{};
    // Invalid state, not invalid id: the registry knows the focuser, but its object lacks what the
    // constructor failed to read.
    EXPECT_EQ(NBFocuserGetStatus(first, &status), NB_ERROR_INVALID_STATE);

    // Still silent: replaced again, and still not whole.
    const int second = scan().ids.at(0);
    EXPECT_GT(second, first);
    EXPECT_FALSE(accepted(first));
    EXPECT_EQ(NBFocuserGetStatus(second, &status), NB_ERROR_INVALID_STATE);

    locked([&] { a->faults.silent = false; });
    clearLog();
    const int whole = scan().ids.at(0);
    // The object is not repaired in place. Even the scan that finds the device answering builds a
    // new one, so a caller must take the new id.
    EXPECT_GT(whole, second);
    EXPECT_FALSE(accepted(second));
    EXPECT_TRUE(logged(created(whole, a->path)));
    EXPECT_EQ(NBFocuserGetStatus(whole, &status), NB_SUCCESS);
    NBFocuserConfig config{};
    EXPECT_EQ(NBFocuserGetConfig(whole, &config), NB_SUCCESS);
    // Three objects have opened this device by now; one handle left means that both replaced ones
    // closed theirs.
    EXPECT_EQ(locked([&] { return a->openHandles; }), 1);

    // Whole now: it keeps its id and gets one probe per scan, as any other.
    clearLog();
    // Drops the requests sent so far, so that the exact comparison below covers one scan only.
    clearSent(a);
    EXPECT_EQ(scan().ids, (std::vector<int>{whole}));
    EXPECT_TRUE(logged(existing(whole, a->path)));
    EXPECT_EQ(sent(a), (std::vector<Bytes>{{0x01, 0x00}}));
}

// Only the version query lost: the model answers the probe, yet the object
// is not whole and is replaced.
TEST_F(Scan, AnObjectWhoseVersionQueryFailedIsReplacedEvenThoughItAnswersTheProbe) {
    auto a = plug();
    locked([&] {
        a->faults.filter = [](const nbsim::Frame& request, std::optional<nbsim::Frame> reply) {
            // Requests with code 0x02 get no answer, while all others keep the reply they would
            // have had. The probe, code 0x01, therefore succeeds, and only the incomplete object
            // can be the reason for the replacement.
            return request.code == 0x02 ? std::nullopt : reply;
        };
    });
    const int first = scan().ids.at(0);
    NBFocuserStatus status{};
    EXPECT_EQ(NBFocuserGetStatus(first, &status), NB_ERROR_INVALID_STATE);
    locked([&] { a->faults.filter = nullptr; });
    const int whole = scan().ids.at(0);
    EXPECT_GT(whole, first);
    EXPECT_EQ(NBFocuserGetStatus(whole, &status), NB_SUCCESS);
    EXPECT_EQ(scan().ids.at(0), whole);
}

TEST_F(Scan, EntriesWithTheSamePathGiveOneFocuser) {
    auto a = plug();
    // Three entries carry one path. The first scan meets the repeats while creating the object,
    // the second while finding it already registered; both must report it once.
    locked([&] { a->enumerationCopies = 3; });
    EXPECT_EQ(scan().ids.size(), 1u);
    EXPECT_EQ(scan().ids.size(), 1u);
    EXPECT_EQ(locked([&] { return a->openHandles; }), 1);
}

TEST_F(Scan, AFocuserPluggedInAgainGetsANewIdOnTheSamePath) {
    auto a = plug({}, "/dev/hidraw-replug");
    const int first = scan().ids.at(0);
    bus().unplug(a);
    // This scan has to run while the path is absent, as that is when the old object is dropped.
    // The device plugged in next is then new to the registry although its path is the same.
    EXPECT_TRUE(scan().ids.empty());
    plug({}, "/dev/hidraw-replug");
    const ScanResult r = scan();
    ASSERT_EQ(r.ids.size(), 1u);
    EXPECT_GT(r.ids[0], first);
}

TEST_F(Scan, ThirtyThreeFocusersGiveThirtyTwoIds) {
    std::vector<std::shared_ptr<nbsim::SimDevice>> devices;
    // One more than the registry holds. The last one plugged is the one turned away, as its handle
    // count below shows.
    for (int i = 0; i < 33; ++i) devices.push_back(plug());
    const ScanResult r = scan();
    EXPECT_EQ(r.ids.size(), 32u);
    EXPECT_EQ(countLines("NBFocuser:NBFocuserScan() Too many Nimbo Focuser devices\n"), 1);
    EXPECT_TRUE(logged(found(32)));
    EXPECT_EQ(locked([&] { return devices.back()->openHandles; }), 0);
}

TEST_F(Scan, NoFocuserLeavesTheCallersArrayUntouchedAndEmptiesTheRegistry) {
    auto a = plug();
    const int old = scan().ids.at(0);
    bus().unplug(a);
    clearLog();
    int count = -1, ids[MAX_FOCUSERS];
    // 77 marks untouched entries, and the count starts at -1 so that the 0 expected below must
    // have been written by the call.
    std::fill(std::begin(ids), std::end(ids), 77);
    EXPECT_EQ(NBFocuserScan(&count, ids), NB_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(std::all_of(std::begin(ids), std::end(ids), [](int v) { return v == 77; }));
    EXPECT_TRUE(logged(found(0)));
    EXPECT_FALSE(accepted(old));
}

TEST_F(Scan, IdsPastTheCountAreLeftAsTheyWere) {
    plug();
    int count = -1, ids[MAX_FOCUSERS];
    std::fill(std::begin(ids), std::end(ids), 77);
    NBFocuserScan(&count, ids);
    ASSERT_EQ(count, 1);
    // Entry 0 holds the one id found, so the check starts at entry 1.
    EXPECT_TRUE(std::all_of(ids + 1, std::end(ids), [](int v) { return v == 77; }));
}

TEST_F(Scan, APathThatCannotBeOpenedUsesNoId) {
    bus().addPhantom("/dev/hidraw-gone", nbsim::focuserVendorId(), nbsim::focuserProductId());
    auto a = plug();
    const ScanResult first = scan();
    EXPECT_TRUE(logged("NBFocuser:createFocuser() Failed to create focuser for /dev/hidraw-gone\n"));
    ASSERT_EQ(first.ids.size(), 1u);
    auto b = plug();
    const ScanResult second = scan();
    ASSERT_EQ(second.ids.size(), 2u);
    // Had the path that fails to open used up an id ahead of the new focuser, the difference would
    // be 2 or more.
    EXPECT_EQ(second.ids[1], first.ids[0] + 1);
}

TEST_F(Scan, EntriesWithOtherIdsArePassedOver) {
    bus().addPhantom("/dev/hidraw-other", 0x1234, 0x5678);
    plug();
    EXPECT_EQ(scan().ids.size(), 1u);
    // No failure line means the entry was filtered out by its ids before any attempt to create a
    // focuser.
    EXPECT_FALSE(logged("NBFocuser:createFocuser() Failed to create focuser for /dev/hidraw-other\n"));
}

TEST_F(Scan, APathTooLongForTheRegistryIsRefusedLikeOneThatCannotBeOpened) {
    // 5 + 300 = 305 characters, against 12 + 243 = 255 for the one below.
    const std::string longPath = "/dev/" + std::string(300, 'p');
    auto a = plug({}, longPath);
    auto b = plug({}, "/dev/hidraw-" + std::string(243, 'q'));  // 255 characters: fits
    const ScanResult r = scan();
    EXPECT_EQ(r.ids.size(), 1u);
    EXPECT_TRUE(logged("NBFocuser:createFocuser() Failed to create focuser for " + longPath + "\n"));
    EXPECT_EQ(scan().ids, r.ids);
    EXPECT_EQ(locked([&] { return a->openHandles; }), 0);
}

TEST_F(Scan, NullPointersChangeNothing) {
    auto a = plug();
    const int id = scan().ids.at(0);
    int count = 0, ids[MAX_FOCUSERS];
    // Unplugged first on purpose: a scan that did its work despite the null pointer would drop the
    // id, and the last check would fail.
    bus().unplug(a);
    EXPECT_EQ(NBFocuserScan(nullptr, ids), NB_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(NBFocuserScan(&count, nullptr), NB_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(accepted(id));
}

}  // namespace
