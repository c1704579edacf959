// Text that comes from a focuser or from a client: the one rule a text must
// keep to be written to a focuser, the checks of a name write, the escaped
// form in which every front end shows what a focuser holds, and the form in
// which it stores such text.
#pragma once

#include <cstddef>
#include <string>

namespace nbclient {

// The focuser's text fields (serial number, friendly and Bluetooth name).
constexpr std::size_t kDeviceTextBytes = 32;

// Valid UTF-8 (no overlong forms, no surrogates), no control character (C0,
// DEL or C1) and at most limit bytes. Empty when the text keeps to it, else
// why not, as a sentence about "what" with the text escaped.
std::string textProblem(const std::string& text, std::size_t limit, const std::string& what);
// The rule at any length.
bool isPlainText(const std::string& text);

// Shown as printable ASCII and valid UTF-8 as they are; a backslash becomes
// "\\"; tab, line feed and carriage return "\t", "\n", "\r"; every other
// control byte, each byte of a C1 control and every byte that is not part
// of valid UTF-8 "\xNN". The result keeps the text rule (but for length),
// so it can steer no terminal and break no JSON or XML.
std::string escapeText(const char* bytes, std::size_t length);
inline std::string escapeText(const std::string& text) { return escapeText(text.data(), text.size()); }
// A device text field: the text up to its first zero byte, at most size bytes.
std::string escapeField(const char* field, std::size_t size);

// The form in which a front end keeps outside text (a settings file, a key
// into it): the text itself when it keeps the rule (length aside), else its
// escaped form, which does. Stored text stays as it is, so a file written
// with it reads back the same, and an earlier file's text finds its entry.
std::string storableText(const std::string& text);
// At most limit bytes of text, cut before a UTF-8 sequence or an escape,
// never inside one.
std::string cutText(const std::string& text, std::size_t limit);

enum class NameField { FriendlyName, BluetoothName, SerialNumber };

// Why this text may not be written to that field, or empty. A friendly
// name that begins with the library's serial-write key would write the
// serial number; a serial number goes out behind that key, so it has the
// key's length less room.
std::string nameProblem(NameField field, const std::string& text);
bool beginsWithSerialWriteKey(const std::string& text);
// Checks, then writes through the library's setter: NB_ERROR_INVALID_PARAMETER
// with the reason in refusal (nothing sent) when the check fails.
int writeName(int id, NameField field, const std::string& text, std::string& refusal);

}  // namespace nbclient
