// A library result shown as its name and a sentence, e.g.
// "NB_ERROR_COMMUNICATION: the focuser did not answer".
#pragma once

#include <string>

namespace cli {

std::string resultName(int code);  // "result 77" for a value that is not a result code
std::string resultSentence(int code);
std::string resultText(int code);  // name and sentence

}  // namespace cli
