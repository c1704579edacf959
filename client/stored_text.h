// Text from outside as a front end keeps it. A focuser's names and serial
// number may hold anything another program wrote into them, a client may
// send any bytes: bytes that are not UTF-8, or control bytes. JSON and
// INDI's XML hold UTF-8 only, and a stored file must read back as it was
// written, so such bytes are refused or kept as escapes.
#pragma once

#include <cstddef>
#include <string>

namespace nbclient {

// Valid UTF-8 (no overlong forms, no surrogates) without control
// characters (C0, DEL, C1).
bool isPlainText(const std::string& text);

// text itself when it is valid UTF-8 without control characters (C0, DEL,
// C1); otherwise each byte of a broken sequence or control character is
// written as \xHH (lower-case hex). The same text always gives the same
// result, so an escaped serial number still finds its settings.
std::string storableText(const std::string& text);

// At most limit bytes of text, cut before a UTF-8 sequence or an escape,
// never inside one.
std::string cutText(const std::string& text, std::size_t limit);

}  // namespace nbclient
