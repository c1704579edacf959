// A library result shown as its name and a sentence, e.g.
// "NB_ERROR_COMMUNICATION: the focuser did not answer". The names and
// meanings are the client layer's; NB_ERROR_FAILED means one thing for a
// command and another for a firmware image file, and the caller says which.
#pragma once

#include <string>

#include "result_names.h"

namespace cli {

using nbclient::ResultContext;

std::string resultName(int code);  // "result 77" for a value that is not a result code
std::string resultSentence(int code, ResultContext context = ResultContext::Command);
std::string resultText(int code, ResultContext context = ResultContext::Command);  // name and sentence

}  // namespace cli
