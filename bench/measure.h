// The loop every library benchmark runs: one warm-up call, then the timed
// calls, each inside a LibraryCall window, and the counters that come of it.
#pragma once

#include <benchmark/benchmark.h>

#include "NBFocuser.h"
#include "alloc_counter.h"
#include "bench_bus.h"

namespace nbbench {

// What a benchmark loop is measured by, besides time.
struct Tally {
    AllocationCounts allocations = allocationCounts();
    std::uint64_t lines = linesLogged();
};

// Per iteration since before: heap allocations, the library's and the
// transport's apart, and log lines written.
inline void reportTally(benchmark::State& state, const Tally& before) {
    const Tally after;
    const auto perIteration = [](std::uint64_t count) {
        return benchmark::Counter(static_cast<double>(count), benchmark::Counter::kAvgIterations);
    };
    state.counters["lib_allocs"] = perIteration(after.allocations.library - before.allocations.library);
    state.counters["sim_allocs"] = perIteration(after.allocations.transport - before.allocations.transport);
    state.counters["log_lines"] = perIteration(after.lines - before.lines);
}

// call() makes one library call and returns its result code. The warm-up
// call goes first and is not counted: first calls may set up what later
// calls reuse (the C library's first syslog allocates for itself, say).
template <class Call>
void measureLibraryCalls(benchmark::State& state, Call&& call) {
    if (call() != NB_SUCCESS) {
        state.SkipWithError("the warm-up call failed");
        return;
    }
    const Tally before;
    std::int64_t failures = 0;
    for (auto _ : state) {
        LibraryCall mark;
        failures += call() != NB_SUCCESS;
    }
    reportTally(state, before);
    if (failures) state.SkipWithError("a call failed");
}

}  // namespace nbbench
