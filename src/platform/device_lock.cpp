#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace nbf::platform {

int openCharacterDeviceForLock(const char* path) noexcept {
    // Read-only is all flock() needs, and all a user who may read the
    // focuser's reports must be able to hold. O_NONBLOCK and O_NOCTTY: a node
    // that is not what it should be must neither hang the open nor become
    // the process's terminal.
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool DeviceLock::adopt(int fd) noexcept {
    close();
    fd_ = fd < 0 ? -1 : fd;
    return fd_ >= 0;
}

bool DeviceLock::lock() noexcept {
    int rc;
    do {
        rc = flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool DeviceLock::unlock() noexcept { return flock(fd_, LOCK_UN) == 0; }

void DeviceLock::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace nbf::platform
