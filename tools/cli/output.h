// Results and errors, as plain text or as one JSON document per command.
// Plain results go to standard output, errors and notes to standard error;
// with --json, results and errors alike are JSON on standard output.
#pragma once

#include <string>

#include "json.h"
#include "session.h"

namespace cli {

// doc in JSON mode, else plain (which ends in its own line break).
void emit(const Session& session, const json::Value& doc, const std::string& plain);

// Each prints the error and returns the exit status that goes with it.
int usageError(const Session& session, const std::string& message);
int failure(const Session& session, const std::string& message);
// A library result other than NB_SUCCESS; what: the action that failed
// (left out of the plain message when it is the command's own name).
int deviceError(const Session& session, const std::string& what, int code);

// A remark on standard error that does not change the result.
void note(const Session& session, const std::string& message);

// "key: value" lines, keys padded to one column.
std::string fieldLines(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace cli
