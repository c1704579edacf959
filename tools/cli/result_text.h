// A library result shown as its name and a sentence, e.g.
// "NB_ERROR_COMMUNICATION: the focuser did not answer". The names and
// meanings are the client layer's; NB_ERROR_FAILED means one thing for a
// command and another for a firmware image file, and the caller says which.
#pragma once

#include <string>

namespace cli {

enum class ResultContext {
    Command,    // anything sent to a focuser, a firmware package included
    ImageFile,  // upgrade --image: the model's fixed image file
};

std::string resultName(int code);  // "result 77" for a value that is not a result code
std::string resultSentence(int code, ResultContext context = ResultContext::Command);
std::string resultText(int code, ResultContext context = ResultContext::Command);  // name and sentence

}  // namespace cli
