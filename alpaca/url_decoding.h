// The parts of a request target and of a form body as the Router takes
// them: percent escapes decoded, a form's '+' as a space. Pure functions.
#pragma once

#include <string>
#include <string_view>

#include "http_types.h"

namespace nbalpaca {

// %XX decoded; with plusIsSpace (query and form text) '+' too. An escape
// that is not two hex digits stays as written.
std::string percentDecode(std::string_view text, bool plusIsSpace);

// "a=1&b=2" into params, each name and value decoded; repeated names kept.
void parseFormText(std::string_view text, Params& params);

// "/path?query" into the decoded path and the query's params.
void splitTarget(std::string_view target, std::string& path, Params& query);

}  // namespace nbalpaca
