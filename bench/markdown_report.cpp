/*
 * Collects the finished runs while the console output goes on as usual, then writes them as two
 * Markdown tables. CollectingReporter keeps the runs that succeeded and counts the failed ones;
 * writeMarkdown turns the kept ones into a row each, then pairs them by name for the comparisons.
 * Uploads that carry a lower bound get rows of their own at the end of the second table. A
 * comparison whose runs are not both present, as after a filtered run, is skipped.
 */
#include "markdown_report.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <unistd.h>

#include "NBFocuser.h"
#include "firmware_image.h"

namespace nbbench {
namespace {

using Run = benchmark::BenchmarkReporter::Run;

// A measured benchmark read against another: the time ratio, and the
// difference spread over the units both handle (blocks, focusers).
struct Comparison {
    // Both names must equal what nameOf() returns, arguments included, or the row never appears.
    const char* measured;
    const char* baseline;
    // Divides the difference in time per iteration; 1 where an iteration is a single call.
    double units;
    const char* unit;
    const char* meaning;
};

constexpr Comparison kComparisons[] = {
    {"Exchange/GetProductModel", "Exchange/RawTransport", 1, "call", "library's own time per exchange"},
    {"Exchange/GetStatus", "Exchange/RawTransport", 1, "call", "library's own time per exchange"},
    {"Exchange/MoveTo", "Exchange/RawTransport", 1, "call", "library's own time per exchange"},
    {"Scan/New32", "Scan/RawExchanges/64", MAX_FOCUSERS, "focuser", "building a focuser object, beyond the transport of its two exchanges"},
    {"Scan/Existing32", "Scan/RawExchanges/32", MAX_FOCUSERS, "focuser", "keeping a focuser object, beyond the transport of its probe"},
    {"Upload/AtOnce57344", "Upload/RawTransport57344", kImageBlocks, "block", "library's own time per firmware block"},
    {"Crc/crcUpdateBlock", "Crc/BitByBitReference", kImageBlocks, "block", "table-driven CRC against bit by bit"},
    {"Alpaca/GetPosition/raw-client:1", "Alpaca/LoopbackEcho", 1, "request", "Alpaca server's own time per request, beyond the loopback round trip: HTTP, routing, the status read, JSON"},
    {"Alpaca/RouterOnly", "Alpaca/BareGetStatus", 1, "request", "routing and JSON, beyond the library call"},
};

// The name as registered, without the iteration count and timing that
// Google Benchmark appends.
std::string nameOf(const Run& run) {
    // The arguments are part of the name: the eight-client benchmark, registered with 250, becomes
    // "Alpaca/GetPosition/clients:8/250".
    const std::string& args = run.run_name.args;
    return run.run_name.function_name + (args.empty() ? "" : "/" + args);
}

// The accumulated time covers all iterations, in seconds. A run without iterations gives 0 instead
// of a division by zero.
double secondsPerIteration(const Run& run) {
    return run.iterations ? run.real_accumulated_time / static_cast<double>(run.iterations) : 0;
}

std::string formatSeconds(double seconds) {
    // The unit is chosen by size without the sign, since a difference may be negative: 0.00025
    // gives "250 µs" and -0.00000025 gives "-250 ns".
    const double magnitude = seconds < 0 ? -seconds : seconds;
    char text[32];
    if (magnitude >= 1)
        std::snprintf(text, sizeof text, "%.3f s", seconds);
    else if (magnitude >= 1e-3)
        std::snprintf(text, sizeof text, "%.4g ms", seconds * 1e3);
    else if (magnitude >= 1e-6)
        std::snprintf(text, sizeof text, "%.4g µs", seconds * 1e6);
    else
        std::snprintf(text, sizeof text, "%.4g ns", seconds * 1e9);
    return text;
}

std::string formatCount(double value) {
    char text[32];
    // Whole numbers are written without decimals, others to four significant digits: 12 gives
    // "12", 1.23456 gives "1.235".
    std::snprintf(text, sizeof text, value == static_cast<double>(static_cast<long long>(value)) ? "%.0f" : "%.4g",
                  value);
    return text;
}

std::string counter(const Run& run, const char* name) {
    const auto it = run.counters.find(name);
    // A counter the run does not have leaves its table cell blank, which differs from a count of
    // 0.
    return it == run.counters.end() ? "" : formatCount(it->second.value);
}

// Counters other than the allocation and log counts, which have columns.
std::string otherCounters(const Run& run) {
    std::string out;
    // The counters are a map sorted by name, so the order in the cell is stable: p50_us, p99_us,
    // rps.
    for (const auto& [name, value] : run.counters) {
        if (name == "lib_allocs" || name == "sim_allocs" || name == "log_lines") continue;
        char text[64];
        if (name == "bytes_per_second")
            std::snprintf(text, sizeof text, "%.1f MB/s", value.value / 1e6);
        else if (name.find("ratio") != std::string::npos)
            std::snprintf(text, sizeof text, "%s %.4f", name.c_str(), value.value);
        else
            std::snprintf(text, sizeof text, "%s %s", name.c_str(), formatCount(value.value).c_str());
        out += out.empty() ? text : std::string(", ") + text;
    }
    return out;
}

}  // namespace

// Colour only on a terminal, so that output sent to a file or pipe holds no escape codes.
CollectingReporter::CollectingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        if (run.error_occurred) ++failedRuns_;
        // Only single runs are kept: the aggregates Google Benchmark adds for repetitions (mean,
        // median and so on) would otherwise become rows too.
        if (run.run_type == Run::RT_Iteration && !run.error_occurred) runs_.push_back(run);
    }
    ConsoleReporter::ReportRuns(runs);
}

bool writeMarkdown(const std::string& path, const std::vector<Run>& runs, const std::string& machine,
                   const std::string& date) {
    std::ofstream out(path);
    if (!out) return false;
    std::map<std::string, const Run*> byName;
    // The map points into runs and copies nothing. When a name occurs more than once, the last run
    // is the one compared, while the first table shows them all.
    for (const Run& run : runs) byName[nameOf(run)] = &run;

    out << "Machine: " << machine << ". Date: " << date << ".\n\n";
    out << "| Benchmark | Real time per iteration | Iterations | Heap allocations by the library | by the simulator "
           "| Log lines | Other figures |\n";
    out << "|---|---:|---:|---:|---:|---:|---|\n";
    for (const Run& run : runs)
        out << "| " << nameOf(run) << " | " << formatSeconds(secondsPerIteration(run)) << " | "
            << run.iterations << " | " << counter(run, "lib_allocs") << " | " << counter(run, "sim_allocs") << " | "
            << counter(run, "log_lines") << " | " << otherCounters(run) << " |\n";

    out << "\n| Measured | Against | Time ratio | Difference | What the difference is |\n";
    out << "|---|---|---:|---:|---|\n";
    for (const Comparison& c : kComparisons) {
        const auto measured = byName.find(c.measured);
        const auto baseline = byName.find(c.baseline);
        if (measured == byName.end() || baseline == byName.end()) continue;
        const double m = secondsPerIteration(*measured->second);
        const double b = secondsPerIteration(*baseline->second);
        char ratio[32];
        // A baseline time of 0 gives a ratio of 0, not a division by zero.
        std::snprintf(ratio, sizeof ratio, "%.3f", b > 0 ? m / b : 0);
        // The difference is shared out over the units: 17.92 ms more over 1,792 blocks reads as 10
        // µs per block. It is negative when the measured side is the faster.
        out << "| " << c.measured << " | " << c.baseline << " | " << ratio << " | "
            << formatSeconds((m - b) / c.units) << " per " << c.unit << " | " << c.meaning << " |\n";
    }
    // Uploads over the USB timing model, against the model's lower bound.
    for (const Run& run : runs) {
        const auto bound = run.counters.find("bound_s");
        const auto ratio = run.counters.find("ratio_to_bound");
        // Having both counters is what marks a run as an upload over the timing model; the others
        // are passed over.
        if (bound == run.counters.end() || ratio == run.counters.end()) continue;
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", ratio->second.value);
        // The excess is worked back from the ratio: 1.05 against a bound of 3.584 s is 0.1792 s,
        // or 100 µs for each of 1,792 blocks.
        out << "| " << nameOf(run) << " | lower bound, 2 frames per block (" << formatSeconds(bound->second.value)
            << ") | " << text << " | "
            << formatSeconds((ratio->second.value - 1) * bound->second.value / kImageBlocks) << " per block | "
            << "past the bound: wake-up slack and any frame the host missed |\n";
    }
    return static_cast<bool>(out);
}

}  // namespace nbbench
