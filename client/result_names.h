// Result codes as words, for messages of every front end.
#pragma once

#include <string>

namespace nbclient {

// What the call was, for the one code that means two things: the header
// gives NB_ERROR_FAILED both meanings at once, and only the image file call
// returns it for a file.
enum class ResultContext {
    Command,    // anything sent to a focuser, a move or a firmware package included
    ImageFile,  // the model's fixed image file
};

// "NB_ERROR_COMMUNICATION", or "result 42" for a code the library does not use.
std::string resultName(int result);
// "the focuser did not answer" (the header's meaning of the code, in context).
std::string resultMeaning(int result, ResultContext context = ResultContext::Command);
// "NB_ERROR_COMMUNICATION (the focuser did not answer)".
std::string resultText(int result, ResultContext context = ResultContext::Command);

}  // namespace nbclient
