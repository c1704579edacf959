// The part of node_access that each system answers for itself.
#pragma once

#include <string>

namespace nbclient {

// The user's login name for the command that mends the permissions, when it
// is one a shell takes as it is; "$USER" otherwise.
std::string commandUserName();

}  // namespace nbclient
