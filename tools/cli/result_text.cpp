#include "result_text.h"

#include "frame/result_codes.h"

namespace cli {

std::string resultName(int code) {
    const char* name = nbf::resultName(code);
    return name ? name : "result " + std::to_string(code);
}

std::string resultSentence(int code) {
    const char* message = nbf::resultMessage(code);
    return message ? message : "not a result code of this library";
}

std::string resultText(int code) { return resultName(code) + ": " + resultSentence(code); }

}  // namespace cli
