// The setup page's files, built into the binary (web/ turned into a C++
// source by embed_web.cmake), so that the server needs nothing from outside.
#pragma once

#include <cstddef>
#include <string_view>

namespace nbalpaca {

struct WebAsset {
    const char* name;  // "setup.html"
    const char* contentType;
    const unsigned char* data;
    std::size_t size;
};

const WebAsset* findWebAsset(std::string_view name);

}  // namespace nbalpaca
