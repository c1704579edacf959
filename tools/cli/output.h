// Results and errors, as plain text or as one JSON document per command.
// Plain results go to standard output, errors and notes to standard error;
// with --json, results and errors alike are JSON on standard output, each
// document beginning with "command" and "result".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "json.h"
#include "result_text.h"
#include "session.h"

namespace cli {

// doc's members behind "command" and "result" in JSON mode, else plain
// (which ends in its own line break).
void emit(const Session& session, const Json& doc, const std::string& plain, const char* result = "success");

// Each prints the error and returns the exit status that goes with it.
// extra: more members of the JSON error object (an object, or null).
int usageError(const Session& session, const std::string& message);
int failure(const Session& session, const std::string& message, const Json& extra = nullptr);
// A library result other than NB_SUCCESS; what: the action that failed
// (left out of the plain message when it is the command's own name);
// context: what the call was, for the one code that means two things;
// detail: said after the result in plain text.
int deviceError(const Session& session, const std::string& what, int code,
                ResultContext context = ResultContext::Command, const Json& extra = nullptr,
                const std::string& detail = {});

// A remark on standard error that does not change the result.
void note(const Session& session, const std::string& message);

// Whether a write to standard output has failed (a full disk, a closed
// pipe): said once on standard error, and the tool then ends with status 1.
bool outputFailed();

// "key: value" lines, keys padded to one column.
std::string fieldLines(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace cli
