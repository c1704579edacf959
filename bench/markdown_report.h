// The results table: every run of the suite, then the comparisons the
// figures are read by (each call against its transport-only baseline), as
// Markdown for bench/RESULTS.md and the README.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace nbbench {

// Prints to the console as usual (in colour on a terminal) and keeps each
// finished run.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    CollectingReporter();
    void ReportRuns(const std::vector<Run>& runs) override;
    const std::vector<Run>& runs() const { return runs_; }
    // Runs that stopped with an error (a call failed, the CRCs disagreed).
    int failedRuns() const { return failedRuns_; }

private:
    std::vector<Run> runs_;
    int failedRuns_ = 0;
};

// Writes the table; false when path cannot be written.
bool writeMarkdown(const std::string& path, const std::vector<benchmark::BenchmarkReporter::Run>& runs,
                   const std::string& machine, const std::string& date);

}  // namespace nbbench
