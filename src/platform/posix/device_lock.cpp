#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace nbf::platform {

LockHandle openDeviceLock(const char* path) noexcept {
    // Read-only is all flock() needs, and all a user who may read the
    // focuser's reports must be able to hold. O_NONBLOCK and O_NOCTTY: a node
    // that is not what it should be must neither hang the open nor become
    // the process's terminal.
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kNoLock;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        ::close(fd);
        return kNoLock;
    }
    return fd;
}

bool DeviceLock::adopt(LockHandle handle) noexcept {
    close();
    handle_ = handle < 0 ? kNoLock : handle;
    return isOpen();
}

bool DeviceLock::lock() noexcept {
    int rc;
    do {
        rc = flock(static_cast<int>(handle_), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool DeviceLock::unlock() noexcept { return flock(static_cast<int>(handle_), LOCK_UN) == 0; }

void DeviceLock::close() noexcept {
    if (isOpen()) ::close(static_cast<int>(handle_));
    handle_ = kNoLock;
}

}  // namespace nbf::platform
