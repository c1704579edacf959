#include "chart_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

namespace nbalpaca {
namespace {

// dygraph.min.js is about 130 KB; anything far larger is not the library.
constexpr off_t kMaxFileBytes = 2 * 1024 * 1024;

// A regular file of the fixed directory, whole, or nothing.
std::shared_ptr<const std::string> readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat info {};
    std::string bytes;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxFileBytes;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            ok = n > 0;
            if (ok) done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return ok ? std::make_shared<const std::string>(std::move(bytes)) : nullptr;
}

}  // namespace

ChartFile chartLibraryFile(std::string_view name) {
    // Only these names, never a path from a request.
    static const std::map<std::string, ChartFile, std::less<>> files = [] {
        std::map<std::string, ChartFile, std::less<>> found;
        const std::string dir = NBFOCUSER_DYGRAPHS_DIR;
        const auto read = [&](const char* file) { return dir.empty() ? nullptr : readFile(dir + "/" + file); };
        found["dygraph.min.js"] = {read("dygraph.min.js"), "text/javascript; charset=utf-8"};
        found["dygraph.min.css"] = {read("dygraph.min.css"), "text/css; charset=utf-8"};
        return found;
    }();
    const auto it = files.find(name);
    return it == files.end() ? ChartFile{nullptr, nullptr} : it->second;
}

}  // namespace nbalpaca
