// A focuser unplugged in the middle of a firmware upload: the upload ends at
// that block with NB_ERROR_COMMUNICATION, nothing more is sent, and the next
// scan drops the focuser's id.
#include <cstring>

#include "device/hid_backend.h"
#include "support/firmware_support.h"

using namespace nbtest;

namespace {

// Where the device goes: just before the block's report is written (the
// write fails), or just after it (the reply read fails).
enum class Moment { BeforeWrite, AfterWrite };

struct UnplugCase {
    const char* name;
    unsigned block;
    Moment moment;
};

const UnplugCase kCases[] = {
    {"first block, write fails", 0, Moment::BeforeWrite},
    {"first block, read fails", 0, Moment::AfterWrite},
    {"middle block, write fails", 900, Moment::BeforeWrite},
    {"middle block, read fails", 900, Moment::AfterWrite},
    {"last block, write fails", 1791, Moment::BeforeWrite},
    {"last block, read fails", 1791, Moment::AfterWrite},
};

// The simulator's seam, wrapped to pull the plug at one block.
const nbf::HidBackend* simBackend = nullptr;
nbf::HidBackend unplugging;
const UnplugCase* unplugAt = nullptr;
std::shared_ptr<nbsim::SimDevice> victim;

bool isBlock(const unsigned char* report, unsigned index) {
    return report[1] == kFirmwareBlockCode && static_cast<unsigned>((report[3] << 8) | report[4]) == index;
}

int unpluggingWrite(hid_device* device, const unsigned char* data, size_t length) {
    const bool here = unplugAt && isBlock(data, unplugAt->block);
    if (here && unplugAt->moment == Moment::BeforeWrite) nbsim::SimBus::instance().unplug(victim);
    const int written = simBackend->write(device, data, length);
    if (here && unplugAt->moment == Moment::AfterWrite) nbsim::SimBus::instance().unplug(victim);
    return written;
}

class UnplugMidUpload : public SimFixture {
protected:
    void TearDown() override {
        nbf::setHidBackend(simBackend);
        unplugAt = nullptr;
        victim.reset();
        SimFixture::TearDown();
    }
};

TEST_F(UnplugMidUpload, EndsWithCommunicationErrorAndTheNextScanDropsTheId) {
    simBackend = &nbf::hidBackend();
    unplugging = *simBackend;
    unplugging.write = unpluggingWrite;
    const Bytes image = patternImage(57344);  // a full Lark image: blocks 0 to 1791
    const Bytes package = makePackage(image);

    for (const UnplugCase& c : kCases) {
        SCOPED_TRACE(c.name);
        bus().reset();
        scan();
        victim = plug(larkIdentity());
        auto bystander = plug(mainIdentity());
        const std::vector<int> ids = scan().ids;
        ASSERT_EQ(ids.size(), 2u);
        clearSent(victim);

        unplugAt = &c;
        nbf::setHidBackend(&unplugging);
        const int result = NBFocuserFirmwareUpgrade(ids[0], package.data(), static_cast<int>(package.size()));
        nbf::setHidBackend(simBackend);
        unplugAt = nullptr;

        EXPECT_EQ(result, NB_ERROR_COMMUNICATION);
        const std::vector<Bytes> blocks = blockRequests(sent(victim));
        const unsigned written = c.moment == Moment::AfterWrite ? c.block + 1 : c.block;
        ASSERT_EQ(blocks.size(), written) << "blocks after the unplug were sent";
        // A device that took the last block before it went has its image,
        // though the host never heard so.
        const bool tookLastBlock = c.block == 1791 && c.moment == Moment::AfterWrite;
        EXPECT_EQ(locked([&] { return victim->firmware.uploadsCompleted; }), tookLastBlock ? 1 : 0);

        const std::vector<int> after = scan().ids;
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0], ids[1]) << "the other focuser keeps its id";
        EXPECT_EQ(NBFocuserClose(ids[0]), NB_ERROR_INVALID_ID);
        EXPECT_EQ(NBFocuserFirmwareUpgrade(ids[0], package.data(), static_cast<int>(package.size())),
                  NB_ERROR_INVALID_ID);
        EXPECT_EQ(locked([&] { return victim->openHandles; }), 0) << "the dropped focuser's device stayed open";
    }
}

}  // namespace
