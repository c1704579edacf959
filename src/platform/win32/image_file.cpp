#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide_path.h"

namespace nbf::platform {
namespace {

HANDLE handleOf(std::intptr_t value) noexcept { return reinterpret_cast<HANDLE>(value); }

// Room for a long path; the two image files are short, fixed paths.
constexpr std::size_t kPathChars = 1024;

}  // namespace

bool ImageFile::open(const char* path) noexcept {
    close();
    wchar_t wide[kPathChars];
    if (!toWide(path, wide, kPathChars)) return false;
    // Share mode 0: not shared while open, so a second opener, of this
    // process or another, and any writer, is refused at once. With
    // FILE_FLAG_OPEN_REPARSE_POINT a link or junction at the path is opened
    // itself, not followed, and refused below.
    const HANDLE file = CreateFileW(wide, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool regular = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                         !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    if (!regular) {
        CloseHandle(file);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool ImageFile::size(std::uint64_t& bytes) noexcept {
    LARGE_INTEGER size{};
    if (handle_ == -1 || !GetFileSizeEx(handleOf(handle_), &size) || size.QuadPart < 0) return false;
    bytes = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

std::int64_t ImageFile::read(void* buffer, std::size_t length) noexcept {
    if (handle_ == -1) return -1;
    const DWORD wanted = length > MAXDWORD ? MAXDWORD : static_cast<DWORD>(length);
    DWORD got = 0;
    if (!ReadFile(handleOf(handle_), buffer, wanted, &got, nullptr)) return -1;
    return got;
}

void ImageFile::close() noexcept {
    if (handle_ != -1) CloseHandle(handleOf(handle_));
    handle_ = -1;
}

}  // namespace nbf::platform
