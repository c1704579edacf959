#include <windows.h>

#include "platform/platform.h"

namespace nbf::platform {

// To an attached debugger or a viewer such as DebugView.
void systemDebugOutput(const char* line) noexcept { OutputDebugStringA(line); }

}  // namespace nbf::platform
