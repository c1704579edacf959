// Result codes as words, for messages of every front end.
#pragma once

#include <string>

namespace nbclient {

// "NB_ERROR_COMMUNICATION", or "result 42" for a code the library does not use.
std::string resultName(int result);
// "the focuser did not answer" (the header's meaning of the code).
std::string resultMeaning(int result);
// "NB_ERROR_COMMUNICATION (the focuser did not answer)".
std::string resultText(int result);

}  // namespace nbclient
