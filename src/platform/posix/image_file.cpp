#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace nbf::platform {
namespace {

// The file is read with the registry lock held: a FIFO or device node at the
// path must not block the open (O_NONBLOCK) and is refused before any read.
// O_NOFOLLOW refuses a link planted at the path.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

}  // namespace

bool ImageFile::open(const char* path) noexcept {
    close();
    int fd;
    do {
        fd = ::open(path, kOpenFlags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;

    struct stat st{};
    // Not shared while open: a second opener, in this process or another,
    // meets the lock and gives up at once.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    return true;
}

bool ImageFile::size(std::uint64_t& bytes) noexcept {
    struct stat st{};
    if (handle_ < 0 || fstat(static_cast<int>(handle_), &st) != 0 || st.st_size < 0) return false;
    bytes = static_cast<std::uint64_t>(st.st_size);
    return true;
}

std::int64_t ImageFile::read(void* buffer, std::size_t length) noexcept {
    if (handle_ < 0) return -1;
    ssize_t got;
    do {
        got = ::read(static_cast<int>(handle_), buffer, length);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Closing the descriptor also drops the lock.
void ImageFile::close() noexcept {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

}  // namespace nbf::platform
