// What the tool's exit status tells a script.
#pragma once

namespace cli {

enum ExitStatus : int {
    kExitSuccess = 0,
    kExitFailure = 1,  // the library or a focuser reported an error, no focuser matched, a file failed, not confirmed
    kExitUsage = 2,    // the command line was wrong; nothing was sent
};

}  // namespace cli
