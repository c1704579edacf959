#include "firmware/upgrade_progress.h"

#include <atomic>

namespace nbf {
namespace {
// Set outside the registry lock, read by a transfer that holds it.
std::atomic<UpgradeProgress> progressHook{nullptr};
}  // namespace

void setUpgradeProgress(UpgradeProgress hook) noexcept { progressHook.store(hook, std::memory_order_release); }

void reportUpgradeProgress(std::int32_t blocksDone, std::int32_t blocksTotal) noexcept {
    if (UpgradeProgress hook = progressHook.load(std::memory_order_acquire)) hook(blocksDone, blocksTotal);
}

}  // namespace nbf
