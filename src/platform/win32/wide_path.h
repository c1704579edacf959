// UTF-8 text, as the library's paths are written, turned into the UTF-16
// that the system's W functions take, in a buffer of the caller's.
#pragma once

#include <cstddef>
#include <windows.h>

namespace nbf::platform {

// False when text is not UTF-8 or does not fit into size characters with
// its terminator.
inline bool toWide(const char* text, wchar_t* out, std::size_t size) noexcept {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, static_cast<int>(size));
    return n > 0;
}

}  // namespace nbf::platform
