// Checks on what a client sends, before any handler sees it. A client's text
// goes back out when the driver publishes its property, and libindi 1.9's
// driver library corrupts its heap writing a text of some 66,000 bytes: each
// text property takes at most its longest meaningful value. A number that is
// NaN passes every range check and becomes any integer when converted.
#pragma once

#include <cstddef>
#include <string>

namespace nbindi {

// The most bytes one text of the property may hold.
std::size_t textLimit(const char* property);

// Why the texts cannot be taken (empty when they can): too long, or (but for
// the firmware's base64 and the names, checked where they are written) not
// UTF-8 text without control characters. The message names the element and
// the sizes, never the text itself.
std::string textProblem(const char* property, char* texts[], char* names[], int n);

// Why the numbers cannot be taken: a value that is NaN or infinite.
std::string numberProblem(const char* property, const double values[], char* names[], int n);

}  // namespace nbindi
