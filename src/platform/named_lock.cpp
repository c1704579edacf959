#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

#ifndef NBFOCUSER_LOCK_DIRECTORY
#define NBFOCUSER_LOCK_DIRECTORY "/dev/shm"
#endif

namespace nbf::platform {
namespace {

std::atomic<const char*> lockDirectory{NBFOCUSER_LOCK_DIRECTORY};

// Read-only is enough for flock(), so every process opens the file that way:
// nobody, its creator included, can change its contents through the lock.
// O_NOFOLLOW refuses a planted symbolic link in the shared directory, and
// O_NONBLOCK keeps a planted FIFO from blocking the open.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

int openExisting(const char* path) noexcept {
    int fd;
    do {
        fd = ::open(path, kOpenFlags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Created only when missing, with O_EXCL: in a sticky directory under
// fs.protected_regular=2 an O_CREAT open of another user's existing file
// fails, so the plain open above must come first.
int createMissing(const char* path) noexcept {
    int fd = ::open(path, kOpenFlags | O_CREAT | O_EXCL, 0444);
    if (fd >= 0) fchmod(fd, 0444);  // the umask must not keep other users out
    return fd;
}

bool isRegularFile(int fd) noexcept {
    struct stat st{};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const char* namedLockDirectory() noexcept { return lockDirectory.load(std::memory_order_acquire); }

void setNamedLockDirectory(const char* directory) noexcept {
    lockDirectory.store(directory ? directory : NBFOCUSER_LOCK_DIRECTORY, std::memory_order_release);
}

bool NamedLock::open(const char* name) noexcept {
    close();
    char path[512];
    const int n = std::snprintf(path, sizeof path, "%s/%s", namedLockDirectory(), name);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return false;

    int fd = openExisting(path);
    for (int attempt = 0; fd < 0 && errno == ENOENT && attempt < 3; ++attempt) {
        fd = createMissing(path);
        if (fd < 0 && errno == EEXIST) fd = openExisting(path);  // another process won the race
    }
    if (fd < 0) return false;
    if (!isRegularFile(fd)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool NamedLock::lock() noexcept {
    int rc;
    do {
        rc = flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool NamedLock::unlock() noexcept { return flock(fd_, LOCK_UN) == 0; }

void NamedLock::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace nbf::platform
