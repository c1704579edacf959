/*
 * Wraps a default pthread mutex, so a thread that already holds it must not lock it again.
 */
#include "platform/platform.h"

namespace nbf::platform {

void ProcessLock::create() noexcept { pthread_mutex_init(&mutex_, nullptr); }
void ProcessLock::destroy() noexcept { pthread_mutex_destroy(&mutex_); }
void ProcessLock::lock() noexcept { pthread_mutex_lock(&mutex_); }
void ProcessLock::unlock() noexcept { pthread_mutex_unlock(&mutex_); }

}  // namespace nbf::platform
