/*
 * Expands the public result list into one constant table that find searches from the front, so
 * name, message and validity come from the same row.
 */
#include "frame/result_codes.h"

#include "NBFocuser.h"

namespace nbf {
namespace {

struct ResultRow {
    std::int32_t value;
    const char* name;
    const char* message;
};

// Each list entry becomes a row, with #name storing the identifier's spelling as text; a code
// added to the list needs no edit here.
constexpr ResultRow kResults[] = {
#define NBFOCUSER_RESULT_ROW(name, value, text) {value, #name, text},
    NBFOCUSER_RESULT_CODES(NBFOCUSER_RESULT_ROW)
#undef NBFOCUSER_RESULT_ROW
};

const ResultRow* find(std::int32_t code) noexcept {
    for (const ResultRow& row : kResults)
        if (row.value == code) return &row;
    return nullptr;
}

}  // namespace

const char* resultName(std::int32_t code) noexcept {
    const ResultRow* row = find(code);
    return row ? row->name : nullptr;
}

const char* resultMessage(std::int32_t code) noexcept {
    const ResultRow* row = find(code);
    return row ? row->message : nullptr;
}

bool isResultCode(std::int32_t code) noexcept { return find(code) != nullptr; }

}  // namespace nbf
