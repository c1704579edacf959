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

// 0 means the focuser gave no protocol version. JSON shows that as null, so a reader of the output
// cannot take 0 for a real generation.
Json generationValue(int generation) { return generation == 0 ? Json(nullptr) : Json(generation); }

std::string generationText(int generation) {
    return generation == 0 ? "none (the focuser reported no protocol version)" : std::to_string(generation);
}

}  // namespace

// Everything is read and checked before anything is printed, so a failure in any one text gives an
// error and no partial record.
int runInfo(Session& session, const CommandArgs& args) {
    if (!args.positional.empty()) return usageError(session, "takes no arguments");
    Target target;
    int status;
    if (!selectWithVersion(session, target, status)) return status;
    // The scan's identity read gave the model, serial number and friendly
    // name with each one's result; the Bluetooth name is read here.
    const nbclient::FocuserIdentity& identity = target.identity;
    // The order matters, as the code below picks texts by position: 0 model, 1 serial number, 2
    // friendly name, 3 Bluetooth name. The Bluetooth name is read while the array is being built,
    // before the other results are checked.
    const struct {
        const char* key;
        const char* label;
        DeviceText value;
    } texts[] = {
        {"model", "model", {identity.results.model, escapeText(identity.model)}},
        {"serialNumber", "serial number", {identity.results.serialNumber, escapeText(identity.serialNumber)}},
        {"friendlyName", "friendly name", {identity.results.friendlyName, escapeText(identity.friendlyName)}},
        {"bluetoothName", "Bluetooth name", readDeviceText(NBFocuserGetBluetoothName, target.id())},
    };
    // Goes in array order, so when several reads failed the first one is reported: a bad model
    // result hides a bad Bluetooth name.
    for (const auto& text : texts)
        if (text.value.result != NB_SUCCESS)
            return deviceError(session, std::string("reading the ") + text.label, text.value.result);
    const NBFocuserVersion& version = target.identity.version;
    const int generation = target.identity.generation;
    const std::string build = escapeField(version.buildText, sizeof version.buildText);

    Json doc = {{"index", target.index()}, {"id", target.id()}, {"model", texts[0].value.text}};
    doc["protocolVersion"] = nbclient::dottedVersion(version.protocolVersion);
    doc["generation"] = generationValue(generation);
    doc["hardwareVersion"] = nbclient::dottedVersion(version.hardwareVersion);
    doc["firmwareVersion"] = nbclient::dottedVersion(version.firmwareVersion);
    doc["buildText"] = build;
    // Starts at 1 because the model, entry 0, is already in the document near the top.
    for (std::size_t i = 1; i < 4; ++i) doc[texts[i].key] = texts[i].value.text;

    const std::string plain = fieldLines({
        {"index", std::to_string(target.index())},
        {"model", texts[0].value.text},
        {"protocol version", nbclient::dottedVersion(version.protocolVersion)},
        {"generation", generationText(generation)},
        {"hardware version", nbclient::dottedVersion(version.hardwareVersion)},
        {"firmware version", nbclient::dottedVersion(version.firmwareVersion)},
        {"firmware built", build},
        {"serial number", "\"" + texts[1].value.text + "\""},
        {"friendly name", "\"" + texts[2].value.text + "\""},
        {"Bluetooth name", "\"" + texts[3].value.text + "\""},
    });
    emit(session, doc, plain);
    return kExitSuccess;
}

// Selects no focuser, unlike info, since the version belongs to the library and the call takes no
// id.
int runSdkVersion(Session& session, const CommandArgs& args) {
    if (!args.positional.empty()) return usageError(session, "takes no arguments");
    char version[32] = {};
    NBFocuserGetSDKVersion(version);
    // Passes 31, not 32: the last byte of the zero-filled buffer is left out of the text.
    const std::string text = escapeField(version, sizeof version - 1);
    emit(session, Json{{"sdkVersion", text}}, text + "\n");
    return kExitSuccess;
}

}  // namespace cli
