/*
 * Keeps a pthread mutex inside ProcessLock's raw bytes; create() must run before any other call,
 * and destroy() ends its use.
 */
#include <new>
#include <pthread.h>

#include "platform/platform.h"

namespace nbf::platform {
namespace {

static_assert(sizeof(pthread_mutex_t) <= ProcessLock::kStorageSize && alignof(pthread_mutex_t) <= 8);

pthread_mutex_t* mutexIn(unsigned char* storage) noexcept { return std::launder(reinterpret_cast<pthread_mutex_t*>(storage)); }

}  // namespace

// Null attributes give a default mutex, so a thread already holding it must not lock again.
void ProcessLock::create() noexcept { pthread_mutex_init(new (storage_) pthread_mutex_t, nullptr); }
void ProcessLock::destroy() noexcept { pthread_mutex_destroy(mutexIn(storage_)); }
void ProcessLock::lock() noexcept { pthread_mutex_lock(mutexIn(storage_)); }
void ProcessLock::unlock() noexcept { pthread_mutex_unlock(mutexIn(storage_)); }

}  // namespace nbf::platform
