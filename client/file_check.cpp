/*
 * Reads a user-named file whole into memory, or explains in a short phrase why an image file could
 * not be used. Both public functions open through the same non-blocking helper and hold the result
 * in a Descriptor, so every return path closes it. The reader follows symbolic links and checks
 * type and size on the open descriptor before reading. The other is a diagnosis to run after a
 * failure: it reads no content and returns a reason even when its checks find nothing.
 */
#include "file_check.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nbclient {
namespace {

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a plain file";
}

std::string openFailure(int error) {
    if (error == ENOENT) return "missing";
    if (error == EACCES) return "unreadable (" + std::string(std::strerror(error)) + ")";
    return "cannot be opened (" + std::string(std::strerror(error)) + ")";
}

std::string tooBig(std::uint64_t size, std::int64_t limit) {
    return "too big (" + std::to_string(size) + " bytes; at most " + std::to_string(limit) + ")";
}

// O_NONBLOCK: opening a FIFO with no writer would wait for one.
int openNonBlocking(const std::string& path, int extraFlags) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extraFlags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Owns one descriptor and closes it at scope end; a negative value from a failed open is held but
// not closed.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool readRegularFile(const std::string& path, std::size_t limit, std::vector<unsigned char>& out, std::string& reason) {
    const Descriptor file(openNonBlocking(path, 0));
    if (file.get() < 0) {
        reason = openFailure(errno);
        return false;
    }
    // The open descriptor is examined, not the path, so the answer holds for the file being read
    // even if the path is replaced meanwhile.
    struct stat st{};
    if (fstat(file.get(), &st) != 0) {
        reason = "cannot be examined (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file (" + kindOf(st.st_mode) + ")";
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
        reason = tooBig(static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(limit));
        return false;
    }
    // A file may hold more than its size says (it grows, or is a kernel
    // file that reports 0): one byte beyond the limit tells.
    out.assign(limit + 1, 0);
    std::size_t got = 0;
    // One read may return fewer bytes than asked, so it repeats until end of file or a full
    // buffer. With limit 10 the buffer is 11 bytes: a 10-byte file ends with got at 10 and passes,
    // a longer one reaches 11 and is refused.
    while (got < out.size()) {
        const ssize_t n = ::read(file.get(), out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = "cannot be read (" + std::string(std::strerror(errno)) + ")";
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) {
        reason = "too big (more than " + std::to_string(limit) + " bytes)";
        return false;
    }
    // Drops the unused zero bytes. Until here out is limit + 1 bytes long, so its content counts
    // only when true is returned.
    out.resize(got);
    return true;
}

std::string imageFileProblem(const std::string& path, std::int64_t limit) {
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) return openFailure(errno);
    if (S_ISLNK(st.st_mode)) return "a symbolic link, which the library does not follow";
    if (!S_ISREG(st.st_mode)) return "not a regular file (" + kindOf(st.st_mode) + ")";
    // O_NOFOLLOW makes the open fail if a link has taken the path since lstat.
    const Descriptor file(openNonBlocking(path, O_NOFOLLOW));
    if (file.get() < 0) return openFailure(errno);
    if (fstat(file.get(), &st) == 0 && st.st_size > limit) return tooBig(static_cast<std::uint64_t>(st.st_size), limit);
    // The library takes the same lock, and gives up when another holds it.
    if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) return "in use by another upgrade (locked)";
    return "could not be read whole (it may have changed since)";
}

}  // namespace nbclient
