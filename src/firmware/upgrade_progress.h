// Internal hook for the command-line tool's progress bar: called once for
// each block the focuser has accepted, with the blocks accepted so far and
// the transfer's total. A plain function pointer, so that reporting needs no
// allocation; while none is set, nothing happens. The shared library does
// not export the setter.
#pragma once

#include <cstdint>

namespace nbf {

using UpgradeProgress = void (*)(std::int32_t blocksDone, std::int32_t blocksTotal) noexcept;

void setUpgradeProgress(UpgradeProgress hook) noexcept;  // null: none
void reportUpgradeProgress(std::int32_t blocksDone, std::int32_t blocksTotal) noexcept;

}  // namespace nbf
