/*
 * Forwards to the nbclient functions for names and meanings; resultText() alone adds something,
 * joining the two with a colon.
 */
#include "result_text.h"

#include "NBFocuser.h"
#include "result_names.h"

namespace cli {

std::string resultName(int code) { return nbclient::resultName(code); }

std::string resultSentence(int code, ResultContext context) { return nbclient::resultMeaning(code, context); }

std::string resultText(int code, ResultContext context) { return resultName(code) + ": " + resultSentence(code, context); }

}  // namespace cli
