// Firmware packages from the fuzz input, handed to NBFocuserFirmwareUpgrade
// for a simulated focuser of each model. The package is a heap block of
// exactly its length, so a read past it shows. Each result must be the one
// the package's header calls for, and an accepted package must reach the
// focuser as exactly its image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "NBFocuser.h"
#include "fuzz_checks.h"
#include "platform/platform.h"
#include "sim_bus.h"

using namespace nbfuzz;

namespace {

struct Model {
    const char* name;
    std::uint32_t deviceCode;
    std::int32_t imageLimit;
    std::shared_ptr<nbsim::SimDevice> device;
    int id = -1;
};

Model models[] = {
    {"NimboFocuserLark", 3, 0xE000, nullptr},
    {"NimboFocuser", 1, 0x6800, nullptr},
};

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr std::uint32_t kTag = 0x7766626E;  // "nbfw"
constexpr int kShortest = 16;
constexpr int kHeaderSize = 24;

// What the header calls for; -1 for a transfer, whose result is the focuser's.
int expectedResult(const std::uint8_t* package, int length, const Model& model, std::int32_t& imageSize,
                   std::int32_t& headerSize) {
    if (length < kShortest) return NB_ERROR_INVALID_PARAMETER;
    if (le32(package) != kTag) return NB_ERROR_INVALID_PARAMETER;
    if (le32(package + 4) != 1) return NB_ERROR_NOT_SUPPORTED;
    if (le32(package + 12) != model.deviceCode) return NB_ERROR_INVALID_PARAMETER;
    headerSize = static_cast<std::int32_t>(le32(package + 8));
    if (length < kHeaderSize || headerSize < kHeaderSize) return NB_ERROR_INVALID_SIZE;
    imageSize = static_cast<std::int32_t>(le32(package + 20));
    // A negative image size is a header that runs past the package's end:
    // the library refuses it as malformed rather than sending nothing.
    if (imageSize < 0 || static_cast<std::int64_t>(length) - headerSize != imageSize) return NB_ERROR_INVALID_SIZE;
    if (imageSize > model.imageLimit) return NB_ERROR_INVALID_PARAMETER;
    if (imageSize == 0) return NB_SUCCESS;
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nbf::platform::setSleepHook([](unsigned) {});
    nbf::platform::setLogSink(logSink());
    nbsim::SimBus& bus = nbsim::SimBus::instance();
    bus.install();
    for (Model& model : models) {
        nbsim::SimIdentity identity;
        identity.model = model.name;
        model.device = bus.plug(identity);
        bus.locked([&] { model.device->recordReports = false; });
    }
    const nbtest::ScanOutcome scanned = nbtest::callScan();
    checkScan(scanned);
    require(scanned.ids.size() == 2, "the simulated focusers were not found", "NBFocuserScan");
    for (std::size_t i = 0; i < 2; ++i) models[i].id = scanned.ids[i];
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(INT32_MAX)) return 0;
    const std::vector<std::uint8_t> package(data, data + size);
    const int length = static_cast<int>(size);
    for (Model& model : models) {
        const int before = model.device->firmware.uploadsCompleted;
        std::int32_t imageSize = 0, headerSize = 0;
        const int expected = expectedResult(package.data(), length, model, imageSize, headerSize);
        const int result = NBFocuserFirmwareUpgrade(model.id, package.data(), length);
        require(nbf::isResultCode(result), "result is not a result code", "NBFocuserFirmwareUpgrade");
        const int after = nbsim::SimBus::instance().locked([&] { return model.device->firmware.uploadsCompleted; });
        if (expected >= 0) {
            require(result == expected, "result differs from what the header calls for", "NBFocuserFirmwareUpgrade");
            require(after == before, "a refused or empty package was uploaded", "NBFocuserFirmwareUpgrade");
            continue;
        }
        // The simulated focuser accepts every well-formed upload.
        require(result == NB_SUCCESS, "a well-formed upload failed", "NBFocuserFirmwareUpgrade");
        require(after == before + 1, "a well-formed upload did not complete", "NBFocuserFirmwareUpgrade");
        const bool same = nbsim::SimBus::instance().locked([&] {
            const auto& received = model.device->firmware.receivedImage;
            return received.size() == static_cast<std::size_t>(imageSize) &&
                   std::memcmp(received.data(), package.data() + headerSize, received.size()) == 0;
        });
        require(same, "the focuser received another image", "NBFocuserFirmwareUpgrade");
    }
    return 0;
}
