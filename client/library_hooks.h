// What only the library knows, for the front ends that link its static
// archive: the blocks of a firmware upload as the focuser accepts them, and
// every log line as it is written. Plain function pointers, called on the
// thread of the library call that reports, so that reporting allocates
// nothing; null: none. The shared library has neither.
#pragma once

#include <cstdint>

namespace nbclient {

using UploadProgressHook = void (*)(std::int32_t blocksDone, std::int32_t blocksTotal) noexcept;
void setUploadProgressHook(UploadProgressHook hook) noexcept;

// Each line ends in its own line break.
using LogLineHook = void (*)(const char* line);
void setLogLineHook(LogLineHook hook) noexcept;

}  // namespace nbclient
