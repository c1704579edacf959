#include "result_text.h"

#include "NBFocuser.h"
#include "result_names.h"

namespace cli {

std::string resultName(int code) { return nbclient::resultName(code); }

// The header gives NB_ERROR_FAILED both meanings at once; only the image
// file call returns it for a file.
std::string resultSentence(int code, ResultContext context) {
    if (code == NB_ERROR_FAILED)
        return context == ResultContext::ImageFile ? "the firmware file cannot be used"
                                                   : "the focuser refused the command";
    return nbclient::resultMeaning(code);
}

std::string resultText(int code, ResultContext context) { return resultName(code) + ": " + resultSentence(code, context); }

}  // namespace cli
