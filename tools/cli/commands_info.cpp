// info and sdk-version.
#include "NBFocuser.h"
#include "commands.h"
#include "device_select.h"
#include "device_text.h"
#include "escape.h"
#include "exit_status.h"
#include "output.h"

namespace cli {
namespace {

// Generation 0 means that no protocol version was reported; JSON shows it as null so that it
// cannot be taken for a real generation.
Json generationValue(int generation) { return generation == 0 ? Json(nullptr) : Json(generation); }

std::string generationText(int generation) {
    return generation == 0 ? "none (the focuser reported no protocol version)" : std::to_string(generation);
}

}  // namespace

// Reads everything before it prints anything, so a failure on one text ends the command with an
// error and no half-filled record.
int runInfo(Session& session, const CommandArgs& args) {
    if (!args.positional.empty()) return usageError(session, "takes no arguments");
    Target target;
    int status;
    if (!selectWithVersion(session, target, status)) return status;
    // The order matters: values[i] belongs to texts[i], and the output below picks the model as 0,
    // the serial number as 1, the friendly name as 2 and the Bluetooth name as 3. A new entry also
    // needs the counts of 4 raised and a line in the plain output.
    const struct {
        const char* key;
        const char* label;
        TextGetter get;
    } texts[] = {
        {"model", "model", NBFocuserGetProductModel},
        {"serialNumber", "serial number", NBFocuserGetSerialNumber},
        {"friendlyName", "friendly name", NBFocuserGetFriendlyName},
        {"bluetoothName", "Bluetooth name", NBFocuserGetBluetoothName},
    };
    DeviceText values[4];
    for (std::size_t i = 0; i < 4; ++i) {
        values[i] = readDeviceText(texts[i].get, target.id());
        if (values[i].result != NB_SUCCESS)
            return deviceError(session, std::string("reading the ") + texts[i].label, values[i].result);
    }
    const NBFocuserVersion& version = target.identity.version;
    const int generation = target.identity.generation;
    // The field's full size is passed along with it, so the reader has a bound that does not
    // depend on a terminator.
    const std::string build = escapeField(version.buildText, sizeof version.buildText);

    Json doc = {{"index", target.index()}, {"id", target.id()}, {"model", values[0].text}};
    doc["protocolVersion"] = nbclient::dottedVersion(version.protocolVersion);
    doc["generation"] = generationValue(generation);
    doc["hardwareVersion"] = nbclient::dottedVersion(version.hardwareVersion);
    doc["firmwareVersion"] = nbclient::dottedVersion(version.firmwareVersion);
    doc["buildText"] = build;
    // Starts at 1 because the model, entry 0, is already in the document.
    for (std::size_t i = 1; i < 4; ++i) doc[texts[i].key] = values[i].text;

    // The three texts a user can write are put in quotes, which makes an empty one or one with
    // blanks at its ends visible.
    const std::string plain = fieldLines({
        {"index", std::to_string(target.index())},
        {"model", values[0].text},
        {"protocol version", nbclient::dottedVersion(version.protocolVersion)},
        {"generation", generationText(generation)},
        {"hardware version", nbclient::dottedVersion(version.hardwareVersion)},
        {"firmware version", nbclient::dottedVersion(version.firmwareVersion)},
        {"firmware built", build},
        {"serial number", "\"" + values[1].text + "\""},
        {"friendly name", "\"" + values[2].text + "\""},
        {"Bluetooth name", "\"" + values[3].text + "\""},
    });
    emit(session, doc, plain);
    return kExitSuccess;
}

int runSdkVersion(Session& session, const CommandArgs& args) {
    if (!args.positional.empty()) return usageError(session, "takes no arguments");
    // The library call takes no length, so the buffer must be big enough for whatever it writes.
    char version[32] = {};
    NBFocuserGetSDKVersion(version);
    // Reads at most 31 bytes, leaving out the last one, which is reserved for the terminator.
    const std::string text = escapeField(version, sizeof version - 1);
    emit(session, Json{{"sdkVersion", text}}, text + "\n");
    return kExitSuccess;
}

}  // namespace cli
