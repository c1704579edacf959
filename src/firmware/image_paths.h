// The fixed firmware image file of each model, chosen when the library is
// built (NBFOCUSER_FIRMWARE_PATH_LARK, NBFOCUSER_FIRMWARE_PATH_MAIN).
#pragma once

namespace nbf {

const char* firmwarePath(bool lark) noexcept;

// Internal hook for tests and tools: another path for one model, kept by
// pointer (the caller keeps it alive); null restores the built-in path. The
// shared library does not export it.
void setFirmwarePath(bool lark, const char* path) noexcept;

}  // namespace nbf
