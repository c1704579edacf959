// scan: every attached focuser on one line.
#include "NBFocuser.h"
#include "commands.h"
#include "device_select.h"
#include "device_text.h"
#include "escape.h"
#include "exit_status.h"
#include "focuser_list.h"
#include "output.h"

namespace cli {
namespace {

// A text the scan read: the escaped text, or (plain) the result's name.
DeviceText scanned(int result, const std::string& text) {
    return result == NB_SUCCESS ? DeviceText{result, escapeText(text)} : DeviceText{result, {}};
}

// One focuser's line and JSON object from the client layer's identity
// read; a value that could not be read is shown by its result name
// (plain) or as null with the result under "errors".
void describe(const nbclient::FocuserIdentity& focuser, Json& item, std::string& line) {
    const nbclient::IdentityResults& results = focuser.results;
    Json errors = Json::object();
    item = {{"index", focuser.index}, {"id", focuser.id}};
    line = std::to_string(focuser.index) + ": ";

    const DeviceText model = scanned(results.model, focuser.model);
    item["model"] = textValue(model);
    line += model.result == NB_SUCCESS ? (model.text.empty() ? "(no model)" : model.text) : quotedText(model);
    if (model.result != NB_SUCCESS) errors["model"] = resultName(model.result);

    const NBFocuserVersion& version = focuser.version;
    if (results.version == NB_SUCCESS) {
        const std::string protocol = nbclient::dottedVersion(version.protocolVersion);
        const std::string hardware = nbclient::dottedVersion(version.hardwareVersion);
        const std::string firmware = nbclient::dottedVersion(version.firmwareVersion);
        item["protocolVersion"] = protocol;
        item["hardwareVersion"] = hardware;
        item["firmwareVersion"] = firmware;
        line += ", protocol " + protocol + ", hardware " + hardware + ", firmware " + firmware;
    } else {
        item["protocolVersion"] = item["hardwareVersion"] = item["firmwareVersion"] = nullptr;
        errors["version"] = resultName(results.version);
        line += ", versions (" + resultName(results.version) + ")";
    }

    const DeviceText serial = scanned(results.serialNumber, focuser.serialNumber);
    const DeviceText name = scanned(results.friendlyName, focuser.friendlyName);
    item["serialNumber"] = textValue(serial);
    item["friendlyName"] = textValue(name);
    line += ", serial " + quotedText(serial) + ", name " + quotedText(name) + "\n";
    if (serial.result != NB_SUCCESS) errors["serialNumber"] = resultName(serial.result);
    if (name.result != NB_SUCCESS) errors["friendlyName"] = resultName(name.result);
    if (!errors.empty()) item["errors"] = std::move(errors);
}

}  // namespace

// Like `lsusb -d`, a scan that finds nothing ends with status 1.
int runScan(Session& session, const CommandArgs& args) {
    if (!args.positional.empty()) return usageError(session, "takes no arguments");
    const std::vector<nbclient::FocuserIdentity> focusers = nbclient::scanFocusers();
    const std::vector<std::string> unopenable = unopenableNodes(session);
    if (focusers.empty() && !unopenable.empty()) {
        const std::string message = unopenableText(unopenable);
        const Json error = {{"kind", "failure"}, {"message", message}};
        emit(session, Json{{"focusers", Json::array()}, {"unopenable", unopenable}, {"error", error}}, message + "\n",
             "failure");
        return kExitFailure;
    }
    if (focusers.empty()) {
        const Json error = {{"kind", "failure"}, {"message", "no focuser found"}};
        emit(session, Json{{"focusers", Json::array()}, {"error", error}}, "No focuser found.\n", "failure");
        return kExitFailure;
    }
    Json list = Json::array();
    std::string plain;
    for (const nbclient::FocuserIdentity& focuser : focusers) {
        Json item;
        std::string line;
        describe(focuser, item, line);
        list.push_back(std::move(item));
        plain += line;
    }
    Json doc = {{"focusers", std::move(list)}};
    if (!unopenable.empty()) {
        // The ones listed work; the others are said beside them.
        note(session, unopenableText(unopenable));
        doc["unopenable"] = unopenable;
    }
    emit(session, doc, plain);
    return kExitSuccess;
}

}  // namespace cli
