/*
 * Turns a result code into its name, its meaning or both, from a table built out of the library
 * header's own list. A code outside the table still gives a usable text.
 */
#include "result_names.h"

#include "NBFocuser.h"

namespace nbclient {
namespace {

struct ResultRow {
    int value;
    const char* name;
    const char* meaning;
};

// The header's list is expanded with a row macro, so a code added there appears here without a
// change.
constexpr ResultRow kResults[] = {
#define NBF_RESULT_ROW(name, value, text) {value, #name, text},
    NBFOCUSER_RESULT_CODES(NBF_RESULT_ROW)
#undef NBF_RESULT_ROW
};

const ResultRow* find(int result) {
    for (const ResultRow& row : kResults)
        if (row.value == result) return &row;
    return nullptr;
}

}  // namespace

std::string resultName(int result) {
    const ResultRow* row = find(result);
    return row ? row->name : "result " + std::to_string(result);
}

std::string resultMeaning(int result, ResultContext context) {
    // Must come before the table lookup, whose single text for this code cannot tell the two
    // contexts apart.
    if (result == NB_ERROR_FAILED)
        return context == ResultContext::ImageFile ? "the firmware file cannot be used"
                                                   : "the focuser refused the command";
    const ResultRow* row = find(result);
    return row ? row->meaning : "an unknown result";
}

std::string resultText(int result, ResultContext context) {
    return resultName(result) + " (" + resultMeaning(result, context) + ")";
}

}  // namespace nbclient
