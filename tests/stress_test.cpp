// Eight threads call every export at random on several simulated focusers
// while another thread plugs, unplugs and scans: nothing hangs, every result
// is a result code, no call writes outside the caller's memory, and the id
// of an unplugged focuser is refused once a scan has dropped it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "frame/result_codes.h"
#include "support/export_calls.h"
#include "support/sim_fixture.h"

using namespace nbtest;

namespace {

constexpr int kWorkers = 8;
constexpr auto kRunFor = std::chrono::milliseconds(2000);
// Far more than a run takes even under a sanitizer; beyond it, something hangs.
constexpr auto kHangBound = std::chrono::seconds(30);

// A package header (little-endian) in front of the bytes already there.
std::size_t wellFormedPackage(std::uint8_t* bytes, std::size_t size, std::uint32_t deviceCode) {
    const std::uint32_t header[6] = {0x7766626E, 1, 24, deviceCode, 0x01020300, static_cast<std::uint32_t>(size - 24)};
    for (int field = 0; field < 6; ++field)
        for (int b = 0; b < 4; ++b) bytes[field * 4 + b] = static_cast<std::uint8_t>(header[field] >> (8 * b));
    return size;
}

class Stress : public SimFixture {
protected:
    // Ids the workers pick from: current, dropped and never issued ones.
    std::mutex idsMutex;
    std::vector<int> candidateIds{-1, 1000, INT32_MIN};

    int pickId(std::mt19937& rng) {
        std::lock_guard<std::mutex> guard(idsMutex);
        return candidateIds[rng() % candidateIds.size()];
    }
    void offerIds(const std::vector<int>& ids) {
        std::lock_guard<std::mutex> guard(idsMutex);
        for (int id : ids)
            if (std::find(candidateIds.begin(), candidateIds.end(), id) == candidateIds.end())
                candidateIds.push_back(id);
    }

    std::atomic<bool> stop{false};
    std::atomic<int> badResults{0}, outsideWrites{0}, failedWrites{0}, acceptedDroppedIds{0}, badScans{0}, scans{0};
    std::atomic<int> calls[64] = {};

    void check(const CallOutcome& outcome) {
        if (!nbf::isResultCode(outcome.result)) ++badResults;
        if (outcome.wroteOutside) ++outsideWrites;
        if (outcome.wroteOnFailure) ++failedWrites;
    }

    void worker(unsigned seed) {
        std::mt19937 rng(seed);
        std::uint8_t bytes[128];
        while (!stop.load(std::memory_order_relaxed)) {
            for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
            std::size_t size = rng() % sizeof bytes;
            // Half the time a well-formed firmware package (for one model or
            // the other), so that uploads run too.
            if (rng() % 2) size = wellFormedPackage(bytes, sizeof bytes, rng() % 2 ? 3 : 1);
            const CallArgs args{static_cast<std::int32_t>(rng()), bytes, size};
            const std::size_t pick = rng() % (deviceExportCount() + 2);
            if (pick == deviceExportCount()) {
                check(callGetSdkVersion());
            } else if (pick == deviceExportCount() + 1) {
                check(callSetLogLevel(static_cast<int>(rng() % 5)));  // 4 is refused
            } else {
                check(callDeviceExport(pick, pickId(rng), args));
            }
            ++calls[pick];
        }
    }

    // Plugs, unplugs, silences and scans; after each scan, every focuser
    // unplugged before it must be refused.
    void scanner(unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<std::pair<std::shared_ptr<nbsim::SimDevice>, int>> attached;  // device, id
        auto rescan = [&] {
            const ScanOutcome scanned = callScan();
            ++scans;
            check(scanned.call);
            if (scanned.call.result != NB_SUCCESS || scanned.countOutOfRange || scanned.idsBeyondCountTouched ||
                scanned.ids.size() != attached.size()) {
                ++badScans;
                return;
            }
            for (std::size_t i = 0; i < attached.size(); ++i) attached[i].second = scanned.ids[i];
            offerIds(scanned.ids);
        };
        for (int i = 0; i < 3; ++i) attached.emplace_back(plug(i % 2 ? larkIdentity() : mainIdentity()), -1);
        rescan();
        while (!stop.load(std::memory_order_relaxed)) {
            const unsigned action = rng() % 8;  // 0 plug, 1 unplug, 2 silence or revive, else rescan only
            std::vector<int> dropped;
            if ((action == 0 && attached.size() < 6) || attached.empty()) {
                attached.emplace_back(plug(rng() % 2 ? larkIdentity() : mainIdentity()), -1);
            } else if (action == 1 && attached.size() > 1) {
                const std::size_t victim = rng() % attached.size();
                bus().unplug(attached[victim].first);
                dropped.push_back(attached[victim].second);
                attached.erase(attached.begin() + static_cast<long>(victim));
            } else if (action == 2) {
                auto& device = attached[rng() % attached.size()].first;
                locked([&] { device->faults.silent = !device->faults.silent; });
            }
            rescan();
            for (int id : dropped)
                if (id >= 0 && NBFocuserClose(id) != NB_ERROR_INVALID_ID) ++acceptedDroppedIds;
        }
    }
};

TEST_F(Stress, EightCallersAndAScannerNeitherHangNorMisbehave) {
    auto run = std::async(std::launch::async, [this] {
        std::vector<std::thread> threads;
        for (int w = 0; w < kWorkers; ++w) threads.emplace_back([this, w] { worker(1000u + static_cast<unsigned>(w)); });
        threads.emplace_back([this] { scanner(7u); });
        std::this_thread::sleep_for(kRunFor);
        stop = true;
        for (auto& t : threads) t.join();
    });
    if (run.wait_for(kHangBound) != std::future_status::ready) {
        ADD_FAILURE() << "the callers did not finish: a deadlock";
        std::_Exit(1);  // the hung threads cannot be joined
    }

    EXPECT_EQ(badResults.load(), 0) << "a result outside 0, 1, 2, 3, 5, 12, 13, 64";
    EXPECT_EQ(outsideWrites.load(), 0) << "a write outside a caller's buffer";
    EXPECT_EQ(failedWrites.load(), 0) << "a failed getter wrote the caller's buffer";
    EXPECT_EQ(badScans.load(), 0) << "a scan reported other focusers than those plugged";
    EXPECT_EQ(acceptedDroppedIds.load(), 0) << "an unplugged focuser's id was still accepted";
    int total = 0;
    for (std::size_t pick = 0; pick < deviceExportCount() + 2; ++pick) {
        EXPECT_GT(calls[pick].load(), 0) << "call " << pick << " never ran";
        total += calls[pick].load();
    }
    RecordProperty("calls", total);
    RecordProperty("scans", scans.load());
}

}  // namespace
