// serial, name and bt-name: the focuser's three 32-byte text fields.
#include <cstring>

#include "NBFocuser.h"
#include "args.h"
#include "commands.h"
#include "confirm.h"
#include "device_select.h"
#include "device_text.h"
#include "escape.h"
#include "exit_status.h"
#include "output.h"

namespace cli {
namespace {

// The friendly-name setter writes the serial number instead when its text
// starts with the library's 8-byte key; only 24 bytes of serial number
// follow it. The key is a build setting, shared with the library.
#ifndef NBFOCUSER_SERIAL_WRITE_PREFIX
#error "NBFOCUSER_SERIAL_WRITE_PREFIX is the library's serial-write key"
#endif
constexpr char kSerialWritePrefix[] = NBFOCUSER_SERIAL_WRITE_PREFIX;
// sizeof counts the literal's terminator, which is not part of the key, hence the minus one.
constexpr std::size_t kSerialWritePrefixSize = sizeof kSerialWritePrefix - 1;
// Works out as 32 - 8 = 24, and follows the key if its length changes.
constexpr std::size_t kSerialNumberSize = kTextField - kSerialWritePrefixSize;

// Describes one text field, so that reading and writing can share the same functions for all
// three.
struct TextKind {
    const char* key;    // JSON member
    const char* label;  // in sentences
    TextGetter get;
    int (*set)(int, const char*);  // null: written another way
};

// textCommand recognises kSerial and kName by address, so these objects must be passed on by
// reference; a copy would lose the special handling.
constexpr TextKind kSerial{"serialNumber", "serial number", NBFocuserGetSerialNumber, nullptr};
constexpr TextKind kName{"friendlyName", "friendly name", NBFocuserGetFriendlyName, NBFocuserSetFriendlyName};
constexpr TextKind kBluetooth{"bluetoothName", "Bluetooth name", NBFocuserGetBluetoothName, NBFocuserSetBluetoothName};

// Reads one field and prints it; the plain form is the bare text and a newline, without a label.
int getText(Session& session, const TextKind& kind) {
    Target target;
    int status;
    if (!selectFocuser(session, target, status)) return status;
    const DeviceText text = readDeviceText(kind.get, target.id());
    if (text.result != NB_SUCCESS) return deviceError(session, std::string("reading the ") + kind.label, text.result);
    emit(session, Json{{"index", target.index()}, {kind.key, text.text}}, text.text + "\n");
    return kExitSuccess;
}

// buffer: the 32 bytes the setter reads, zero-filled behind the text.
int setText(Session& session, const TextKind& kind, const TextBuffer& buffer, const std::string& shown,
            const std::string& question) {
    Target target;
    int status;
    if (!selectFocuser(session, target, status)) return status;
    // An empty question means no confirmation is asked. The focuser is selected first so that the
    // question can name it.
    if (!question.empty() && !confirm(session, question + " on focuser " + std::to_string(target.index()) + "?"))
        return failure(session, "not confirmed; nothing was sent");
    // The serial number has no setter of its own: it goes through the friendly-name setter, and
    // the buffer must already begin with the write key.
    int (*set)(int, const char*) = kind.set ? kind.set : NBFocuserSetFriendlyName;
    if (const int result = set(target.id(), buffer.data()); result != NB_SUCCESS)
        return deviceError(session, std::string("writing the ") + kind.label, result);
    // Reports the text the user gave, in escaped form and without the key; it is not read back
    // from the focuser.
    emit(session, Json{{"index", target.index()}, {kind.key, shown}},
         "Focuser " + std::to_string(target.index()) + ": " + kind.label + " set to \"" + shown + "\".\n");
    return kExitSuccess;
}

// "get" (or nothing) and "set TEXT".
int textCommand(Session& session, const CommandArgs& commandArgs, const TextKind& kind) {
    const std::vector<std::string>& args = commandArgs.positional;
    // A "get" with further words falls through and is refused below as not being 'set'.
    if (args.empty() || (args[0] == "get" && args.size() == 1)) return getText(session, kind);
    if (args[0] != "set") return usageError(session, "needs 'get' or 'set TEXT', not '" + escapeText(args[0]) + "'");
    if (args.size() != 2) return usageError(session, "set needs one TEXT (quote a text with blanks in it)");
    const std::string& text = args[1];
    TextBuffer buffer;
    std::string error;
    if (&kind == &kSerial) {
        // The limit covers key and text together: 24 bytes of text make 32 and fit, 25 make 33 and
        // are refused. The message counts only the user's own bytes, since the key is not
        // something they typed.
        if (!textBuffer(std::string(kSerialWritePrefix) + text, "a serial number", kTextField, buffer, error))
            return usageError(session, "a serial number holds at most " + std::to_string(kSerialNumberSize) +
                                           " bytes; '" + escapeText(text) + "' has " + std::to_string(text.size()));
        // Only this path passes a question, so only a serial number needs confirming.
        return setText(session, kind, buffer, escapeText(text), "Write the serial number \"" + escapeText(text) + "\"");
    }
    if (!textBuffer(text, (std::string("a ") + kind.label).c_str(), kTextField, buffer, error))
        return usageError(session, error);
    // Without this check, a name starting with the key would change the serial number without the
    // confirmation asked for above. The check applies to the friendly name alone, as the Bluetooth
    // name has a different setter.
    if (&kind == &kName && std::strncmp(buffer.data(), kSerialWritePrefix, kSerialWritePrefixSize) == 0)
        return usageError(session,
                          "a friendly name that begins with the serial-number write key would write the serial "
                          "number; use 'nbfocuser serial set TEXT' for that");
    return setText(session, kind, buffer, escapeText(text), "");
}

}  // namespace

// The three commands differ only in the TextKind they pass; textCommand does the rest.
int runSerial(Session& session, const CommandArgs& args) { return textCommand(session, args, kSerial); }
int runName(Session& session, const CommandArgs& args) { return textCommand(session, args, kName); }
int runBtName(Session& session, const CommandArgs& args) { return textCommand(session, args, kBluetooth); }

}  // namespace cli
