#include "console.h"

namespace cli {

// A terminal takes UTF-8 and escape sequences as they are.
ConsoleSetup::ConsoleSetup() = default;
ConsoleSetup::~ConsoleSetup() = default;

}  // namespace cli
