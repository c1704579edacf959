// The tool's file rules in Windows terms: regular files only (no directory,
// device or pipe), no reparse point followed where the library follows
// none, and the library's own open (no sharing) tried last.
#include "file_check.h"

#include <windows.h>

namespace nbclient {
namespace {

std::string systemMessage(DWORD error) {
    char text[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
    return n ? std::string(text, n) : "error " + std::to_string(error);
}

std::string openFailure(DWORD error) {
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return "missing";
    if (error == ERROR_ACCESS_DENIED) return "unreadable (" + systemMessage(error) + ")";
    if (error == ERROR_SHARING_VIOLATION) return "in use by another program (" + systemMessage(error) + ")";
    return "cannot be opened (" + systemMessage(error) + ")";
}

std::string tooBig(std::uint64_t size, std::int64_t limit) {
    return "too big (" + std::to_string(size) + " bytes; at most " + std::to_string(limit) + ")";
}

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// Opened to look at, whatever it is: a directory too (backup semantics),
// a reparse point itself when asked, shared with everyone.
HANDLE openToExamine(const std::string& path, DWORD access, DWORD extraFlags) {
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | extraFlags, nullptr);
}

// Empty when the handle is a regular file, else why not.
std::string notRegular(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) {
    const DWORD type = GetFileType(file);
    if (type == FILE_TYPE_PIPE) return "not a regular file (a pipe)";
    if (type == FILE_TYPE_CHAR) return "not a regular file (a character device)";
    if (type != FILE_TYPE_DISK) return "not a regular file (not a plain file)";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "not a regular file (a directory)";
    return "";
}

std::uint64_t sizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

}  // namespace

bool readRegularFile(const std::string& path, std::size_t limit, std::vector<unsigned char>& out, std::string& reason) {
    const Handle file(openToExamine(path, GENERIC_READ, 0));
    if (!file.ok()) {
        reason = openFailure(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info) && GetFileType(file.get()) == FILE_TYPE_DISK) {
        reason = "cannot be examined (" + systemMessage(GetLastError()) + ")";
        return false;
    }
    const std::string kind = notRegular(file.get(), info);
    if (!kind.empty()) {
        reason = kind;
        return false;
    }
    if (sizeOf(info) > limit) {
        reason = tooBig(sizeOf(info), static_cast<std::int64_t>(limit));
        return false;
    }
    // One byte beyond the limit tells a file that grew since.
    out.assign(limit + 1, 0);
    std::size_t got = 0;
    while (got < out.size()) {
        DWORD n = 0;
        if (!ReadFile(file.get(), out.data() + got, static_cast<DWORD>(out.size() - got), &n, nullptr)) {
            reason = "cannot be read (" + systemMessage(GetLastError()) + ")";
            return false;
        }
        if (n == 0) break;
        got += n;
    }
    if (got > limit) {
        reason = "too big (more than " + std::to_string(limit) + " bytes)";
        return false;
    }
    out.resize(got);
    return true;
}

std::string imageFileProblem(const std::string& path, std::int64_t limit) {
    {
        const Handle file(openToExamine(path, FILE_READ_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT));
        if (!file.ok()) return openFailure(GetLastError());
        BY_HANDLE_FILE_INFORMATION info{};
        GetFileInformationByHandle(file.get(), &info);
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return "a symbolic link or junction, which the library does not follow";
        const std::string kind = notRegular(file.get(), info);
        if (!kind.empty()) return kind;
        if (sizeOf(info) > static_cast<std::uint64_t>(limit)) return tooBig(sizeOf(info), limit);
    }
    // The library's own open: no sharing, so any other opener stops it.
    const Handle file(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
    if (!file.ok()) return openFailure(GetLastError());
    return "could not be read whole (it may have changed since)";
}

}  // namespace nbclient
