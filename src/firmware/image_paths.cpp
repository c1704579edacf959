/*
 * Holds one atomic path pointer per model, starting at the built-in path; LoadFirmware asks for it
 * on each upgrade.
 */
#include "firmware/image_paths.h"

#include <atomic>

#ifndef NBFOCUSER_FIRMWARE_PATH_LARK
// Applies only when the build defines no path of its own; each model's path can be set separately.
#define NBFOCUSER_FIRMWARE_PATH_LARK "/usr/local/share/nbfocuser/firmware/NimboFocuser.bin"
#endif
#ifndef NBFOCUSER_FIRMWARE_PATH_MAIN
#define NBFOCUSER_FIRMWARE_PATH_MAIN "/usr/local/share/nbfocuser/firmware/NBFMain.bin"
#endif

namespace nbf {
namespace {

constexpr const char* kBuiltInLarkPath = NBFOCUSER_FIRMWARE_PATH_LARK;
constexpr const char* kBuiltInMainPath = NBFOCUSER_FIRMWARE_PATH_MAIN;

// Read under the registry lock, but a test may set them outside it.
std::atomic<const char*> larkPath{kBuiltInLarkPath};
std::atomic<const char*> mainPath{kBuiltInMainPath};

}  // namespace

const char* firmwarePath(bool lark) noexcept {
    // The conditional selects the atomic itself, not a copy, so only the chosen model's pointer is
    // loaded.
    return (lark ? larkPath : mainPath).load(std::memory_order_acquire);
}

void setFirmwarePath(bool lark, const char* path) noexcept {
    if (lark)
        larkPath.store(path ? path : kBuiltInLarkPath, std::memory_order_release);
    else
        mainPath.store(path ? path : kBuiltInMainPath, std::memory_order_release);
}

}  // namespace nbf
