#include "lock_directory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nbsim {
namespace {

constexpr const char* kDirectoryPrefix = "nbfocuser-sim-";

// The directories of this user's processes that ended without removing
// theirs (killed, or a forked child's _exit): named with the maker's pid,
// so that each new one sweeps away those whose maker is gone.
void removeAbandonedDirectories(const std::string& parent) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kDirectoryPrefix, 0) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + std::strlen(kDirectoryPrefix), &end, 10);
        if (pid <= 0 || !end || *end != '-') continue;
        struct stat st {};
        if (lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::filesystem::remove_all(entry.path(), error);
    }
}

}  // namespace

// Made (mode 0700) under TMPDIR, else /tmp.
const std::string& privateDirectory() {
    static std::string made;
    static pid_t maker = 0;
    if (!made.empty()) return made;  // this process's, or its parent's
    const char* tmp = std::getenv("TMPDIR");
    const std::string parent = tmp && tmp[0] == '/' ? tmp : "/tmp";
    removeAbandonedDirectories(parent);
    std::string pattern = parent + "/" + kDirectoryPrefix + std::to_string(getpid()) + "-XXXXXX";
    if (!mkdtemp(pattern.data())) return made;
    made = pattern;
    maker = getpid();
    std::atexit([] {
        if (getpid() != maker) return;
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
    return made;
}

nbf::platform::LockHandle openLockFile(const std::string& file) {
    int fd;
    do {
        fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? nbf::platform::kNoLock : fd;
}

}  // namespace nbsim
