// Which focuser a command works on. Device ids belong to one process, so
// every command scans first and names a focuser by its place in that scan;
// the choice itself is the client layer's (chooseFocuser).
#pragma once

#include <string>
#include <vector>

#include "NBFocuser.h"
#include "focuser_list.h"
#include "session.h"

namespace cli {

struct Target {
    nbclient::FocuserIdentity identity;  // as read in the scan; texts unescaped

    int index() const { return static_cast<int>(identity.index); }  // place in the scan, as `nbfocuser scan` shows it
    int id() const { return identity.id; }  // the library's device id in this process
};

// The focusers' nodes that are there but that this user may not open (not
// looked for in simulation, unless the tests fake a device tree), and what
// to say about them. The paths come escaped for display.
std::vector<std::string> unopenableNodes(const Session& session);
std::string unopenableText(const std::vector<std::string>& nodes);

// -d/--device: a scan index, else a serial number, else a friendly name
// (exact, case-sensitive); without it, the only focuser attached. On
// failure the reason is reported and status holds the exit status.
bool selectFocuser(const Session& session, Target& target, int& status);

// selectFocuser, and the focuser's versions read (they tell its generation,
// target.identity.generation), or the failure reported.
bool selectWithVersion(const Session& session, Target& target, int& status);

}  // namespace cli
