// The loop every library benchmark runs: one warm-up call, then the timed
// calls, each inside a LibraryCall window, and the counters that come of it.
#pragma once

#include <benchmark/benchmark.h>

#include "NBFocuser.h"
#include "alloc_counter.h"
#include "bench_bus.h"

namespace nbbench {

// Heap allocations per iteration, the library's and the transport's apart.
inline void reportAllocations(benchmark::State& state, const AllocationCounts& before) {
    const AllocationCounts after = allocationCounts();
    state.counters["lib_allocs"] =
        benchmark::Counter(static_cast<double>(after.library - before.library), benchmark::Counter::kAvgIterations);
    state.counters["sim_allocs"] = benchmark::Counter(static_cast<double>(after.transport - before.transport),
                                                      benchmark::Counter::kAvgIterations);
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
    const AllocationCounts before = allocationCounts();
    const std::uint64_t linesBefore = linesLogged();
    std::int64_t failures = 0;
    for (auto _ : state) {
        LibraryCall mark;
        failures += call() != NB_SUCCESS;
    }
    reportAllocations(state, before);
    state.counters["log_lines"] =
        benchmark::Counter(static_cast<double>(linesLogged() - linesBefore), benchmark::Counter::kAvgIterations);
    if (failures) state.SkipWithError("a call failed");
}

}  // namespace nbbench
