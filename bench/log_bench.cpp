// The log: a line the level rules out (nothing is formatted) and a line
// written into a sink that throws it away (the formatting is all the cost).
#include <benchmark/benchmark.h>

#include "frame/log.h"
#include "measure.h"

namespace nbbench {
namespace {

// The library's longest routine line, with all its arguments.
void logVersionLine(int value) {
    nbf::LogInfo("CNBFocuser::GetVersion",
                 "Protocal version = %d.%d.%d, hardware version = %d.%d.%d, firmware version = %d.%d.%d, built %.*s\n",
                 value, 0, 1, 1, 0, 0, 1, 2, 3, 24, "Dec 22 2026 10:00:00");
}

void RuledOutByLevel(benchmark::State& state) {
    freshBus();
    NBFocuserSetLogLevel(1);  // errors only: information lines are dropped
    int value = 0;
    measureLibraryCalls(state, [&] {
        logVersionLine(++value);
        return NB_SUCCESS;
    });
    NBFocuserSetLogLevel(2);
}

void WrittenToNullSink(benchmark::State& state) {
    freshBus();
    int value = 0;
    measureLibraryCalls(state, [&] {
        logVersionLine(++value);
        return NB_SUCCESS;
    });
}

BENCHMARK(RuledOutByLevel)->Name("Log/RuledOutByLevel");
BENCHMARK(WrittenToNullSink)->Name("Log/WrittenToNullSink");

}  // namespace
}  // namespace nbbench
