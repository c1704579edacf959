#include "log_options.h"

#include <cstdio>

#include "NBFocuser.h"
#include "library_hooks.h"

namespace cli {
namespace {

// Called by the library for each line, which ends in its own line break.
void toStandardError(const char* line) { std::fputs(line, stderr); }

}  // namespace

void applyLogOptions(const Options& options) {
    if (options.logLevel) NBFocuserSetLogLevel(*options.logLevel);  // checked to be 0-3 already
    if (options.verbose) nbclient::setLogLineHook(&toStandardError);
}

}  // namespace cli
