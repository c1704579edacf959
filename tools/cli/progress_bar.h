// The firmware upload's progress bar on standard error, fed by the
// library's internal per-block progress hook.
#pragma once

#include <cstdint>
#include <cstdio>

namespace cli {

// Draws on out from now on, and clears the line when it ends.
class ProgressBar {
public:
    explicit ProgressBar(std::FILE* out);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

private:
    static void onBlock(std::int32_t blocksDone, std::int32_t blocksTotal) noexcept;
};

}  // namespace cli
