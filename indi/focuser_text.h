// Text from a focuser as INDI shows it: printable UTF-8 as it is, control
// bytes and bytes that are not UTF-8 as \xNN, so that every client can
// parse the XML it arrives in.
#pragma once

#include <string>

namespace nbindi {

std::string shownText(const std::string& raw);

}  // namespace nbindi
