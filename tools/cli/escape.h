// The tool shows focuser text (and a user's text, when it is echoed back)
// in the client layer's escaped form.
#pragma once

#include "text_rule.h"

namespace cli {

using nbclient::escapeField;
using nbclient::escapeText;

}  // namespace cli
