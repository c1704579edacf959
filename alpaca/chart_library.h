// Debian's libjs-dygraphs, which draws the setup page's chart, served under
// the server's own URL (/setup/assets/dygraphs/) so that the page's
// Content-Security-Policy stays 'self'. Read from the directory the build
// found it in (NBFOCUSER_DYGRAPHS_DIR), once, and held for the server's life.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace nbalpaca {

struct ChartFile {
    std::shared_ptr<const std::string> bytes;
    const char* contentType;
};

// "dygraph.min.js" or "dygraph.min.css"; neither bytes nor type for any
// other name, no bytes when built without the library or when its file
// cannot be read.
ChartFile chartLibraryFile(std::string_view name);

}  // namespace nbalpaca
