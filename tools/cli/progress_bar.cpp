#include "progress_bar.h"

#include "library_hooks.h"

namespace cli {
namespace {

constexpr int kBarWidth = 40;

// The hook is a plain function pointer, so the bar's state is here.
std::FILE* barOut = nullptr;
int lastPercent = -1;

}  // namespace

ProgressBar::ProgressBar(std::FILE* out) {
    barOut = out;
    lastPercent = -1;
    nbclient::setUploadProgressHook(&ProgressBar::onBlock);
}

ProgressBar::~ProgressBar() {
    nbclient::setUploadProgressHook(nullptr);
    if (lastPercent >= 0) {
        std::fputs("\r\033[K", barOut);
        std::fflush(barOut);
    }
    barOut = nullptr;
}

// Redrawn only when the percentage changes: up to 1,792 blocks go by.
void ProgressBar::onBlock(std::int32_t blocksDone, std::int32_t blocksTotal) noexcept {
    if (!barOut || blocksTotal <= 0) return;
    const int percent = static_cast<int>(static_cast<long long>(blocksDone) * 100 / blocksTotal);
    if (percent == lastPercent) return;
    lastPercent = percent;
    const int filled = percent * kBarWidth / 100;
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    std::fprintf(barOut, "\r[%s] %3d%%  %d/%d blocks", bar, percent, blocksDone, blocksTotal);
    std::fflush(barOut);
}

}  // namespace cli
