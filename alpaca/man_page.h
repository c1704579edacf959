// The server's manual page in roff. Its OPTIONS are read from --help's own
// lines, so that an option added to the help is in the manual too; the
// build writes it with `nbfocuser-alpaca --man-page`.
#pragma once

#include <string>

namespace nbalpaca {

// help: the text of --help (helpText()).
std::string manPage(const std::string& help, const std::string& version);

}  // namespace nbalpaca
