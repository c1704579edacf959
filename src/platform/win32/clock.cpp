#include <windows.h>

#include "platform/platform.h"

namespace nbf::platform {

// GetTickCount is the system's own 32-bit millisecond count, wrapping after
// 49.7 days, exactly what a focuser is handed at open.
std::uint32_t tickCount() noexcept { return static_cast<std::uint32_t>(GetTickCount()); }

void systemSleep(unsigned ms) noexcept { Sleep(ms); }

}  // namespace nbf::platform
