/*
 * Reads a text field through whichever library getter is passed in and keeps the result beside the
 * escaped text, so the two formatters can show a failure instead of an empty value.
 */
#include "device_text.h"

#include "NBFocuser.h"
#include "args.h"
#include "escape.h"
#include "result_text.h"

namespace cli {

DeviceText readDeviceText(TextGetter get, int id) {
    TextBuffer field{};  // the library writes the 32-byte field and a zero
    const int result = get(id, field.data());
    if (result != NB_SUCCESS) return {result, {}};
    return {result, escapeField(field.data(), kTextField)};
}

Json textValue(const DeviceText& text) {
    return text.result == NB_SUCCESS ? Json(text.text) : Json(nullptr);
}

std::string quotedText(const DeviceText& text) {
    return text.result == NB_SUCCESS ? "\"" + text.text + "\"" : "(" + resultName(text.result) + ")";
}

}  // namespace cli
