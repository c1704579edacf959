// What one exchange costs through the library, beside the same transport
// calls made directly: the difference is the call frame, the registry walk,
// the cross-process lock, the drain and the decoding.
#include <benchmark/benchmark.h>

#include "commands/catalogue.h"
#include "measure.h"

namespace nbbench {
namespace {

void GetProductModel(benchmark::State& state) {
    freshBus();
    plugQuiet();
    const std::vector<int> ids = scanIds();
    if (ids.size() != 1) return state.SkipWithError("the focuser was not registered");
    char model[nbf::kTextFieldSize + 1];
    measureLibraryCalls(state, [&] { return NBFocuserGetProductModel(ids[0], model); });
    benchmark::DoNotOptimize(model);
}

void GetStatus(benchmark::State& state) {
    freshBus();
    plugQuiet();
    const std::vector<int> ids = scanIds();
    if (ids.size() != 1) return state.SkipWithError("the focuser was not registered");
    NBFocuserStatus status{};
    measureLibraryCalls(state, [&] { return NBFocuserGetStatus(ids[0], &status); });
    benchmark::DoNotOptimize(status);
}

// Alternating targets, so that every call starts a move.
void MoveTo(benchmark::State& state) {
    freshBus();
    plugQuiet();
    const std::vector<int> ids = scanIds();
    if (ids.size() != 1) return state.SkipWithError("the focuser was not registered");
    int target = 0;
    measureLibraryCalls(state, [&] { return NBFocuserMoveTo(ids[0], target ^= 1000); });
}

// The library's road without the library: the same three transport calls
// through the same HID table, for the same command and reply.
void RawTransport(benchmark::State& state) {
    freshBus();
    RawExchange raw(plugQuiet(), nbf::requestFrame(nbf::CMD_GET_PRODUCT_MODEL));
    const int replySize = static_cast<int>(nbf::kFrameSize);
    if (raw.run(nbf::kReplyTimeoutMs) != replySize) return state.SkipWithError("no reply");
    const Tally before;
    std::int64_t failures = 0;
    for (auto _ : state) {
        LibraryCall mark;  // counts the transport's own allocations
        failures += raw.run(nbf::kReplyTimeoutMs) != replySize;
    }
    reportTally(state, before);
    if (failures) state.SkipWithError("an exchange failed");
}

BENCHMARK(GetProductModel)->Name("Exchange/GetProductModel");
BENCHMARK(GetStatus)->Name("Exchange/GetStatus");
BENCHMARK(MoveTo)->Name("Exchange/MoveTo");
BENCHMARK(RawTransport)->Name("Exchange/RawTransport");

}  // namespace
}  // namespace nbbench
