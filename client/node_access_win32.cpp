// Windows has no device nodes with a group to join: hidapi opens a HID
// device shared, under the user's own rights, so there is nothing to look at
// and no command to give.
#include "node_access.h"
#include "node_access_system.h"

namespace nbclient {

std::optional<DeviceTree> deviceTreeFor(bool) { return std::nullopt; }

std::vector<std::string> unopenableFocusers(const DeviceTree&) { return {}; }

std::string commandUserName() { return "$USER"; }

}  // namespace nbclient
