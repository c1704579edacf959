// The upload progress hook behind the tool's progress bar: one call per
// accepted block, none for a refused one, none while unset.
#include <utility>
#include <vector>

#include "firmware/upgrade_progress.h"
#include "support/firmware_support.h"

using namespace nbtest;

namespace {

// File-level because the hook is a plain function with no place to carry a test's state. It
// outlives each test, so SetUp empties it.
std::vector<std::pair<int, int>> calls;

void record(std::int32_t done, std::int32_t total) noexcept { calls.emplace_back(done, total); }

class UpgradeProgress : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        device = plug(larkIdentity());
        id = scan().ids.at(0);
        calls.clear();
        nbf::setUpgradeProgress(&record);
    }
    // The hook is unset before the simulation goes down, so record does not stay installed for
    // later tests.
    void TearDown() override {
        nbf::setUpgradeProgress(nullptr);
        SimFixture::TearDown();
    }
    // Sends a package around an image of the given size; the counts in the tests are blocks of
    // that image, 32 bytes each, with a short last one.
    int upload(std::size_t size) {
        const Bytes package = makePackage(patternImage(size));
        return NBFocuserFirmwareUpgrade(id, package.data(), static_cast<int>(package.size()));
    }
    std::shared_ptr<nbsim::SimDevice> device;
    int id = -1;
};

TEST_F(UpgradeProgress, EachAcceptedBlockIsReportedWithTheTotal) {
    EXPECT_EQ(upload(65), NB_SUCCESS);  // two full blocks and one byte
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    calls.clear();
    // An empty image still succeeds, but it has no block to report.
    EXPECT_EQ(upload(0), NB_SUCCESS);
    EXPECT_TRUE(calls.empty());
}

TEST_F(UpgradeProgress, ARefusedBlockEndsTheReports) {
    onBlock(device, 1, [](nbf::Frame reply) -> std::optional<nbf::Frame> {
        reply.payload[2] = 0xFF;  // status byte: refused
        return reply;
    });
    // Blocks count from 0, so the refused block 1 is the second of three: only {1, 3} was reported
    // before the error.
    EXPECT_EQ(upload(96), NB_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 3}}));
}

TEST_F(UpgradeProgress, NothingIsCalledWhileUnset) {
    nbf::setUpgradeProgress(nullptr);
    EXPECT_EQ(upload(64), NB_SUCCESS);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
