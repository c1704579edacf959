// NBFocuserScan over 32 focusers: all new (each built with a model and a
// version query) and all known (one probe each), beside as many exchanges
// made directly on the transport.
#include <benchmark/benchmark.h>

#include <memory>

#include "commands/catalogue.h"
#include "measure.h"

namespace nbbench {
namespace {

constexpr int kFocusers = MAX_FOCUSERS;

void plugFocusers() {
    for (int i = 0; i < kFocusers; ++i) plugQuiet();
}

int scanAllFound() {
    int count = 0, ids[MAX_FOCUSERS];
    const int result = NBFocuserScan(&count, ids);
    return result == NB_SUCCESS && count == kFocusers ? NB_SUCCESS : NB_ERROR_FAILED;
}

void Existing(benchmark::State& state) {
    freshBus();
    plugFocusers();
    measureLibraryCalls(state, scanAllFound);
}

// Between timed scans the focusers are unplugged, their objects let go and
// fresh ones (new paths) plugged, so every timed scan builds 32 objects.
void New(benchmark::State& state) {
    const auto replugAll = [] {
        freshBus();
        plugFocusers();
    };
    replugAll();
    if (scanAllFound() != NB_SUCCESS) return state.SkipWithError("the warm-up scan failed");
    const Tally before;
    std::int64_t failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        replugAll();
        state.ResumeTiming();
        LibraryCall mark;
        failures += scanAllFound() != NB_SUCCESS;
    }
    reportTally(state, before);
    if (failures) state.SkipWithError("a scan failed");
}

// state.range(0) exchanges over 32 focusers: a model query to each, then a
// version query to each when there are 64.
void RawExchanges(benchmark::State& state) {
    freshBus();
    std::vector<std::unique_ptr<RawExchange>> exchanges;
    for (int i = 0; i < kFocusers; ++i) {
        const auto device = plugQuiet();
        exchanges.push_back(std::make_unique<RawExchange>(device, nbf::requestFrame(nbf::CMD_GET_PRODUCT_MODEL)));
        if (state.range(0) > kFocusers)
            exchanges.push_back(std::make_unique<RawExchange>(device, nbf::requestFrame(nbf::CMD_GET_VERSION)));
    }
    const Tally before;
    std::int64_t failures = 0;
    for (auto _ : state) {
        LibraryCall mark;
        for (auto& exchange : exchanges) failures += exchange->run(nbf::kReplyTimeoutMs) <= 0;
    }
    reportTally(state, before);
    if (failures) state.SkipWithError("an exchange failed");
}

BENCHMARK(New)->Name("Scan/New32")->Unit(benchmark::kMicrosecond);
BENCHMARK(Existing)->Name("Scan/Existing32")->Unit(benchmark::kMicrosecond);
BENCHMARK(RawExchanges)->Name("Scan/RawExchanges")->Arg(kFocusers)->Arg(2 * kFocusers)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nbbench
