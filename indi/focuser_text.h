// Text from a focuser as INDI shows it: the client layer's escaped form,
// so that every client can parse the XML it arrives in.
#pragma once

#include <string>

#include "text_rule.h"

namespace nbindi {

inline std::string shownText(const std::string& raw) { return nbclient::escapeText(raw); }

}  // namespace nbindi
