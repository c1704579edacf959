// The tool's JSON documents: nlohmann's ordered object, so that members
// come out in the order the tool sets them. Strings are written as given,
// so text from a focuser or a user goes through escapeText first.
#pragma once

#include <nlohmann/json.hpp>

namespace cli {

using Json = nlohmann::ordered_json;

// Compact, one line; never throws (the texts are escaped beforehand, and a
// byte that is not UTF-8 would be replaced rather than abort the tool).
inline std::string dumpJson(const Json& doc) { return doc.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace cli
