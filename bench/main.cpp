// The benchmark suite. Besides Google Benchmark's own flags:
//   --quick            every benchmark once, briefly (CI: they must run, the
//                      figures are not judged)
//   --markdown=PATH    also write the results table to PATH
//   --machine=TEXT, --date=TEXT   the table's heading
// The exit status is 1 when a benchmark failed to run (a call failed).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "markdown_report.h"
#include "upload_bench.h"

namespace {

bool takeFlag(const char* arg, const char* name, std::string& value) {
    const std::size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
    value = arg + n + 1;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::string markdown, machine = "unknown machine", date = "unknown date";
    std::vector<char*> args;
    static char quickMinTime[] = "--benchmark_min_time=0.01";
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
            args.push_back(quickMinTime);
        } else if (i == 0 || !(takeFlag(argv[i], "--markdown", markdown) || takeFlag(argv[i], "--machine", machine) ||
                               takeFlag(argv[i], "--date", date))) {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);

    nbbench::registerUsbTimedUpload(quick ? 1 : 3);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    nbbench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    if (!markdown.empty() && !nbbench::writeMarkdown(markdown, reporter.runs(), machine, date)) {
        std::fprintf(stderr, "cannot write %s\n", markdown.c_str());
        return 1;
    }
    if (reporter.failedRuns()) {
        std::fprintf(stderr, "%d benchmark runs failed\n", reporter.failedRuns());
        return 1;
    }
    return 0;
}
