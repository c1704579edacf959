// A firmware upload of 57,344 bytes (1,792 blocks) to a "NimboFocuserLark":
// through the library and as the same block requests made directly, first
// with every block answered at once (the cost on top of the transport), then
// over the USB full-speed timing model, beside its lower bound.
#include "upload_bench.h"

#include <benchmark/benchmark.h>

#include "commands/catalogue.h"
#include "firmware_image.h"
#include "measure.h"

namespace nbbench {
namespace {

constexpr double kFrameSeconds = 1e-3;
constexpr int kFramesPerBlock = 2;  // the request, then the reply
constexpr double kBoundSeconds = kImageBlocks * kFramesPerBlock * kFrameSeconds;

constexpr std::size_t kReplyCodeAt = 0;
constexpr std::size_t kReplyStatusAt = nbf::kFrameHeaderSize + 2;  // after the echoed block number

struct Lark {
    std::shared_ptr<nbsim::SimDevice> device;
    int id = -1;
};

// A registered focuser of the model that takes the largest image.
Lark plugLark(bool recordReports = false) {
    freshBus();
    Lark lark;
    lark.device = recordReports ? nbsim::SimBus::instance().plug() : plugQuiet();
    const std::vector<int> ids = scanIds();
    if (ids.size() == 1) lark.id = ids[0];
    return lark;
}

int upload(const Lark& lark, const std::vector<std::uint8_t>& package) {
    return NBFocuserFirmwareUpgrade(lark.id, package.data(), static_cast<int>(package.size()));
}

// The block requests the library sends for the image, taken from one upload
// with the simulator recording, so that the direct exchanges send exactly
// the same bytes.
std::vector<nbf::Frame> libraryBlockRequests() {
    const Lark lark = plugLark(true);
    std::vector<nbf::Frame> requests;
    if (lark.id < 0 || upload(lark, firmwarePackage()) != NB_SUCCESS) return requests;
    const auto frames = nbsim::SimBus::instance().locked([&] { return lark.device->sentFrames(); });
    for (const auto& bytes : frames) {
        if (bytes[0] != nbf::CMD_FIRMWARE_BLOCK) continue;
        nbf::Frame request = nbf::Frame::make(bytes[0], bytes[1]);
        std::copy(bytes.begin() + nbf::kFrameHeaderSize, bytes.end(), request.payload.begin());
        requests.push_back(request);
    }
    return requests;
}

// All blocks sent and accepted, or the number of the first that was not.
struct RawUpload {
    explicit RawUpload(std::vector<nbf::Frame> blockRequests)
        : requests(std::move(blockRequests)), exchange(plugQuiet()) {}

    bool run() noexcept {
        for (const nbf::Frame& request : requests) {
            exchange.load(request);
            if (exchange.run(nbf::kFirmwareBlockTimeoutMs) <= 0) return false;
            const std::uint8_t* reply = exchange.reply();
            if (reply[kReplyCodeAt] != nbf::CMD_FIRMWARE_BLOCK || reply[kReplyStatusAt] != 0) return false;
        }
        return true;
    }

    std::vector<nbf::Frame> requests;
    RawExchange exchange;
};

void AtOnce(benchmark::State& state) {
    const std::vector<std::uint8_t> package = firmwarePackage();
    const Lark lark = plugLark();
    if (lark.id < 0) return state.SkipWithError("the focuser was not registered");
    measureLibraryCalls(state, [&] { return upload(lark, package); });
}

void RawTransport(benchmark::State& state) {
    std::vector<nbf::Frame> requests = libraryBlockRequests();
    if (requests.size() != static_cast<std::size_t>(kImageBlocks)) return state.SkipWithError("no block requests");
    freshBus();
    RawUpload raw(std::move(requests));
    if (!raw.run()) return state.SkipWithError("a block was refused");
    const Tally before;
    std::int64_t failures = 0;
    for (auto _ : state) {
        LibraryCall mark;
        failures += !raw.run();
    }
    reportTally(state, before);
    if (failures) state.SkipWithError("a block was refused");
}

// Real time over the model, against 2 frames per block.
template <class Upload>
void overUsbTiming(benchmark::State& state, Upload&& uploadOnce) {
    if (!uploadOnce()) return state.SkipWithError("the warm-up upload failed");
    nbsim::SimBus::instance().useUsbFrameTiming(true);
    const Tally before;
    std::int64_t failures = 0;
    std::int64_t elapsedNs = 0;
    for (auto _ : state) {
        const std::int64_t start = nbsim::monotonicNs();
        {
            LibraryCall mark;
            failures += !uploadOnce();
        }
        elapsedNs += nbsim::monotonicNs() - start;
    }
    nbsim::SimBus::instance().useUsbFrameTiming(false);
    reportTally(state, before);
    state.counters["bound_s"] = kBoundSeconds;
    state.counters["ratio_to_bound"] =
        benchmark::Counter(static_cast<double>(elapsedNs) * 1e-9 / kBoundSeconds, benchmark::Counter::kAvgIterations);
    if (failures) state.SkipWithError("an upload failed");
}

void UsbFullSpeed(benchmark::State& state) {
    const std::vector<std::uint8_t> package = firmwarePackage();
    const Lark lark = plugLark();
    if (lark.id < 0) return state.SkipWithError("the focuser was not registered");
    overUsbTiming(state, [&] { return upload(lark, package) == NB_SUCCESS; });
}

void UsbFullSpeedRawTransport(benchmark::State& state) {
    std::vector<nbf::Frame> requests = libraryBlockRequests();
    if (requests.size() != static_cast<std::size_t>(kImageBlocks)) return state.SkipWithError("no block requests");
    freshBus();
    RawUpload raw(std::move(requests));
    overUsbTiming(state, [&] { return raw.run(); });
}

BENCHMARK(AtOnce)->Name("Upload/AtOnce57344")->Unit(benchmark::kMillisecond);
BENCHMARK(RawTransport)->Name("Upload/RawTransport57344")->Unit(benchmark::kMillisecond);

}  // namespace

void registerUsbTimedUpload(int iterations) {
    benchmark::RegisterBenchmark("Upload/UsbFullSpeed57344", UsbFullSpeed)
        ->Iterations(iterations)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Upload/UsbFullSpeedRawTransport57344", UsbFullSpeedRawTransport)
        ->Iterations(iterations)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace nbbench
