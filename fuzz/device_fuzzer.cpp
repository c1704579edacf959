// A device whose every reply comes from the fuzz input, driven through every
// export in turn, scans included.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "NBFocuser.h"
#include "fuzz_checks.h"
#include "platform/platform.h"
#include "scripted_bus.h"

using namespace nbfuzz;

namespace {
constexpr int kRounds = 2;
constexpr std::size_t kArgumentBytes = 64;
// Every device export must refuse this id with NB_ERROR_INVALID_ID.
constexpr int kUnknownId = -1;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Waits return at once, so retries and timeouts cost a run no time.
    nbf::platform::setSleepHook([](unsigned) {});
    nbf::platform::setLogSink(logSink());  // lines are still formatted
    nbf::setHidBackend(&scriptedBus());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Held by reference, so the bytes drawn here advance the input that scriptBus set up rather
    // than a copy.
    FuzzInput& input = scriptBus(data, size);
    // Gives levels from -1 to 3.
    checkOutcome(nbtest::callSetLogLevel(static_cast<int>(input.byte() % 5) - 1));
    checkOutcome(nbtest::callGetSdkVersion());

    // The second round scans again with the focusers of the first still registered.
    for (int round = 0; round < kRounds; ++round) {
        const nbtest::ScanOutcome scanned = nbtest::callScan();
        checkScan(scanned);
        std::vector<int> ids = scanned.ids;
        // Added after the scan was checked, so the exports are called even when no focuser was
        // found.
        ids.push_back(kUnknownId);
        for (int id : ids)
            for (std::size_t call = 0; call < nbtest::deviceExportCount(); ++call) {
                nbtest::CallArgs args;
                // The number is drawn before the bytes; reordering the draws would change what a
                // saved input does.
                args.number = static_cast<std::int32_t>(input.u32());
                args.bytes = input.take(kArgumentBytes, args.size);
                const nbtest::CallOutcome outcome = nbtest::callDeviceExport(call, id, args);
                checkOutcome(outcome);
                if (id == kUnknownId) require(outcome.result == NB_ERROR_INVALID_ID, "unknown id accepted", outcome.name);
            }
    }

    // Nothing listed: the registry empties and every device is closed.
    silenceBus();
    // The registry outlives a run, so it is emptied here to keep one input from affecting the
    // next.
    const nbtest::ScanOutcome emptied = nbtest::callScan();
    checkScan(emptied);
    require(emptied.ids.empty(), "a focuser stayed registered", "NBFocuserScan");
    require(openHandles() == 0, "a device was left open", "NBFocuserScan");
    return 0;
}
