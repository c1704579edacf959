// scan: every attached focuser on one line.
#include "NBFocuser.h"
#include "commands.h"
#include "device_select.h"
#include "device_text.h"
#include "exit_status.h"
#include "focuser_list.h"
#include "output.h"

namespace cli {
namespace {

// One focuser's line and JSON object; a value that cannot be read is shown
// by its result name (plain) or as null with the result under "errors".
void describe(int index, int id, Json& item, std::string& line) {
    Json errors = Json::object();
    item = {{"index", index}, {"id", id}};
    line = std::to_string(index) + ": ";

    const DeviceText model = readDeviceText(NBFocuserGetProductModel, id);
    item["model"] = textValue(model);
    line += model.result == NB_SUCCESS ? (model.text.empty() ? "(no model)" : model.text) : quotedText(model);
    if (model.result != NB_SUCCESS) errors["model"] = resultName(model.result);

    NBFocuserVersion version{};
    const int versionResult = NBFocuserGetVersion(id, &version);
    if (versionResult == NB_SUCCESS) {
        const std::string protocol = nbclient::dottedVersion(version.protocolVersion);
        const std::string hardware = nbclient::dottedVersion(version.hardwareVersion);
        const std::string firmware = nbclient::dottedVersion(version.firmwareVersion);
        item["protocolVersion"] = protocol;
        item["hardwareVersion"] = hardware;
        item["firmwareVersion"] = firmware;
        line += ", protocol " + protocol + ", hardware " + hardware + ", firmware " + firmware;
    } else {
        item["protocolVersion"] = item["hardwareVersion"] = item["firmwareVersion"] = nullptr;
        errors["version"] = resultName(versionResult);
        line += ", versions (" + resultName(versionResult) + ")";
    }

    const DeviceText serial = readDeviceText(NBFocuserGetSerialNumber, id);
    const DeviceText name = readDeviceText(NBFocuserGetFriendlyName, id);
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
    const std::vector<int> ids = scanIds();
    const std::vector<std::string> unopenable = unopenableNodes(session);
    if (ids.empty() && !unopenable.empty()) {
        const std::string message = unopenableText(unopenable);
        const Json error = {{"kind", "failure"}, {"message", message}};
        emit(session, Json{{"focusers", Json::array()}, {"unopenable", unopenable}, {"error", error}}, message + "\n",
             "failure");
        return kExitFailure;
    }
    if (ids.empty()) {
        const Json error = {{"kind", "failure"}, {"message", "no focuser found"}};
        emit(session, Json{{"focusers", Json::array()}, {"error", error}}, "No focuser found.\n", "failure");
        return kExitFailure;
    }
    Json list = Json::array();
    std::string plain;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        Json item;
        std::string line;
        describe(static_cast<int>(i), ids[i], item, line);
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
