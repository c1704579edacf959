/*
 * Keeps a Win32 critical section in ProcessLock's own bytes: create must come before any lock, and
 * destroy after the last unlock.
 */
#include <new>
#include <windows.h>

#include "platform/platform.h"

namespace nbf::platform {
namespace {

static_assert(sizeof(CRITICAL_SECTION) <= ProcessLock::kStorageSize && alignof(CRITICAL_SECTION) <= 8);

// Launder yields a usable pointer to the section that create built in these bytes.
CRITICAL_SECTION* sectionIn(unsigned char* storage) noexcept {
    return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}

}  // namespace

void ProcessLock::create() noexcept { InitializeCriticalSection(new (storage_) CRITICAL_SECTION); }
void ProcessLock::destroy() noexcept { DeleteCriticalSection(sectionIn(storage_)); }
void ProcessLock::lock() noexcept { EnterCriticalSection(sectionIn(storage_)); }
void ProcessLock::unlock() noexcept { LeaveCriticalSection(sectionIn(storage_)); }

}  // namespace nbf::platform
