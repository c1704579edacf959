// Files named by a user (a firmware package, a settings file), read the
// same way by every front end: opened without blocking (a FIFO must not
// hang the program), regular files only, and held to a size. Each failure comes back as a short reason for a message
// that names the path, e.g. "not a regular file (a directory)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nbclient {

// The largest package the library accepts is its largest image, 57,344
// bytes (the NimboFocuserLark's, src/firmware/image_limits.h), behind the
// 24-byte header (src/firmware/package.h): 57,368 bytes. The format lets a
// header run longer, so the cap leaves room above that; a larger file is
// refused without being read whole.
constexpr std::size_t kPackageFileLimit = 64 * 1024;

// The whole file, at most limit bytes; false with reason otherwise.
bool readRegularFile(const std::string& path, std::size_t limit, std::vector<unsigned char>& out, std::string& reason);

// Why the library could not use the image file at path for a model that
// takes at most limit bytes, found by checking the path as the library
// opens it (no link followed, regular files only, locked while read).
std::string imageFileProblem(const std::string& path, std::int64_t limit);

}  // namespace nbclient
