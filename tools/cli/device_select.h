// Which focuser a command works on. Device ids belong to one process, so
// every command scans first and names a focuser by its place in that scan.
#pragma once

#include <vector>

#include "NBFocuser.h"
#include "session.h"

namespace cli {

struct Target {
    int index;  // place in the scan, as `nbfocuser scan` shows it
    int id;     // the library's device id in this process
};

// The ids of the focusers attached now, in scan order.
std::vector<int> scanFocusers();

// -d/--device: a scan index, else a serial number, else a friendly name
// (exact, case-sensitive); without it, the only focuser attached. On
// failure the reason is reported and status holds the exit status.
bool selectFocuser(const Session& session, Target& target, int& status);

// selectFocuser, then the focuser's versions, which tell its generation.
bool selectWithVersion(const Session& session, Target& target, NBFocuserVersion& version, int& status);

}  // namespace cli
