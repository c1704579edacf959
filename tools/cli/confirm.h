// A yes/no question on standard error, answered on standard input (in a
// shell session, by the next input line). --yes answers it beforehand.
#pragma once

#include <string>

#include "session.h"

namespace cli {

// True for "y" or "yes" in any letter case; false for anything else or no input.
bool confirm(const Session& session, const std::string& question);

}  // namespace cli
