// Text set into a manual page written in roff, for the programs that write
// their own from their --help texts.
#pragma once

#include <string>

namespace nbclient {

// Backslashes and minus signs escaped; a line may not start with a control character.
std::string roff(const std::string& text);

}  // namespace nbclient
