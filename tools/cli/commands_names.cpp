// serial, name and bt-name: the focuser's three 32-byte text fields.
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

// All that differs between the three commands, so that one get path and one set path serve them
// all. The label is placed inside messages such as "reading the serial number", hence its lower
// case.
struct TextKind {
    const char* key;    // JSON member
    const char* label;  // in sentences
    TextGetter get;
    nbclient::NameField field;
};

// Also recognised by its address in textCommand, so it must be passed on by reference; a copy
// would lose the confirmation question.
constexpr TextKind kSerial{"serialNumber", "serial number", NBFocuserGetSerialNumber, nbclient::NameField::SerialNumber};
constexpr TextKind kName{"friendlyName", "friendly name", NBFocuserGetFriendlyName, nbclient::NameField::FriendlyName};
constexpr TextKind kBluetooth{"bluetoothName", "Bluetooth name", NBFocuserGetBluetoothName,
                              nbclient::NameField::BluetoothName};

int getText(Session& session, const TextKind& kind) {
    Target target;
    int status;
    if (!selectFocuser(session, target, status)) return status;
    const DeviceText text = readDeviceText(kind.get, target.id());
    if (text.result != NB_SUCCESS) return deviceError(session, std::string("reading the ") + kind.label, text.result);
    emit(session, Json{{"index", target.index()}, {kind.key, text.text}}, text.text + "\n");
    return kExitSuccess;
}

// An empty question means no confirmation is asked. The focuser is selected first because the
// prompt names it: 'Write the serial number "A1" on focuser 0?'. Declining ends as a failure
// before writeName is called.
int setText(Session& session, const TextKind& kind, const std::string& text, const std::string& question) {
    Target target;
    int status;
    if (!selectFocuser(session, target, status)) return status;
    if (!question.empty() && !confirm(session, question + " on focuser " + std::to_string(target.index()) + "?"))
        return failure(session, "not confirmed; nothing was sent");
    std::string refusal;
    // Two kinds of failure are told apart by refusal: if it holds a sentence, the text itself was
    // turned down and this is a usage error; if it is empty, the result code is reported as a
    // device error.
    if (const int result = nbclient::writeName(target.id(), kind.field, text, refusal); result != NB_SUCCESS) {
        if (!refusal.empty()) return usageError(session, refusal);
        return deviceError(session, std::string("writing the ") + kind.label, result);
    }
    // This is the text that was asked for, escaped for display; it is not read back from the
    // focuser.
    const std::string shown = escapeText(text);
    emit(session, Json{{"index", target.index()}, {kind.key, shown}},
         "Focuser " + std::to_string(target.index()) + ": " + kind.label + " set to \"" + shown + "\".\n");
    return kExitSuccess;
}

// "get" (or nothing) and "set TEXT". The text is checked before any
// focuser is chosen, so a refused one sends nothing at all.
int textCommand(Session& session, const CommandArgs& commandArgs, const TextKind& kind) {
    const std::vector<std::string>& args = commandArgs.positional;
    if (args.empty() || (args[0] == "get" && args.size() == 1)) return getText(session, kind);
    if (args[0] != "set") return usageError(session, "needs 'get' or 'set TEXT', not '" + escapeText(args[0]) + "'");
    // An unquoted text with a blank, as in "set My Focuser", arrives as three arguments and is
    // refused here instead of being cut to its first word.
    if (args.size() != 2) return usageError(session, "set needs one TEXT (quote a text with blanks in it)");
    const std::string& text = args[1];
    // The hint about 'serial set' is added only for a friendly name that begins with the serial
    // write key; other problems are shown as they are.
    if (const std::string problem = nbclient::nameProblem(kind.field, text); !problem.empty())
        return usageError(session, problem + (kind.field == nbclient::NameField::FriendlyName &&
                                                      nbclient::beginsWithSerialWriteKey(text)
                                                  ? "; use 'nbfocuser serial set TEXT' for that"
                                                  : ""));
    // Only the serial number gets a question; the empty string for the other two makes setText
    // write without asking.
    const std::string question = &kind == &kSerial ? "Write the serial number \"" + escapeText(text) + "\"" : "";
    return setText(session, kind, text, question);
}

}  // namespace

int runSerial(Session& session, const CommandArgs& args) { return textCommand(session, args, kSerial); }
int runName(Session& session, const CommandArgs& args) { return textCommand(session, args, kName); }
int runBtName(Session& session, const CommandArgs& args) { return textCommand(session, args, kBluetooth); }

}  // namespace cli
