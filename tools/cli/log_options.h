// --log-level and --verbose: the library's log level, and its lines on
// standard error (through the library's internal sink) instead of syslog.
#pragma once

#include "options.h"

namespace cli {

void applyLogOptions(const Options& options);

}  // namespace cli
