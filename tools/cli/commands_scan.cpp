// scan: every attached focuser on one line.
#include "NBFocuser.h"
#include "commands.h"
#include "device_select.h"
#include "device_text.h"
#include "exit_status.h"
#include "output.h"
#include "result_text.h"
#include "versions.h"

namespace cli {
namespace {

// One focuser's line and JSON object; a value that cannot be read is shown
// by its result name (plain) or as null with the result under "errors".
void describe(int index, int id, json::Value& item, std::string& line) {
    json::Value errors = json::Value::object();
    bool anyError = false;
    item.set("index", index).set("id", id);
    line = std::to_string(index) + ": ";

    const DeviceText model = readDeviceText(NBFocuserGetProductModel, id);
    item.set("model", textValue(model));
    line += model.result == NB_SUCCESS ? (model.text.empty() ? "(no model)" : model.text) : quotedText(model);
    if (model.result != NB_SUCCESS) {
        errors.set("model", resultName(model.result));
        anyError = true;
    }

    NBFocuserVersion version{};
    const int versionResult = NBFocuserGetVersion(id, &version);
    if (versionResult == NB_SUCCESS) {
        item.set("protocolVersion", dottedVersion(version.protocolVersion))
            .set("hardwareVersion", dottedVersion(version.hardwareVersion))
            .set("firmwareVersion", dottedVersion(version.firmwareVersion));
        line += ", protocol " + dottedVersion(version.protocolVersion) + ", hardware " +
                dottedVersion(version.hardwareVersion) + ", firmware " + dottedVersion(version.firmwareVersion);
    } else {
        item.set("protocolVersion", json::Value()).set("hardwareVersion", json::Value()).set("firmwareVersion", json::Value());
        errors.set("version", resultName(versionResult));
        anyError = true;
        line += ", versions (" + resultName(versionResult) + ")";
    }

    const DeviceText serial = readDeviceText(NBFocuserGetSerialNumber, id);
    const DeviceText name = readDeviceText(NBFocuserGetFriendlyName, id);
    item.set("serialNumber", textValue(serial)).set("friendlyName", textValue(name));
    line += ", serial " + quotedText(serial) + ", name " + quotedText(name) + "\n";
    if (serial.result != NB_SUCCESS) {
        errors.set("serialNumber", resultName(serial.result));
        anyError = true;
    }
    if (name.result != NB_SUCCESS) {
        errors.set("friendlyName", resultName(name.result));
        anyError = true;
    }
    if (anyError) item.set("errors", std::move(errors));
}

}  // namespace

int runScan(Session& session, const std::vector<std::string>& args) {
    if (!args.empty()) return usageError(session, "takes no arguments");
    const std::vector<int> ids = scanFocusers();
    json::Value list = json::Value::array();
    std::string plain;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        json::Value item = json::Value::object();
        std::string line;
        describe(static_cast<int>(i), ids[i], item, line);
        list.push(std::move(item));
        plain += line;
    }
    if (ids.empty()) plain = "No focuser found.\n";
    emit(session, json::Value::object().set("focusers", std::move(list)), plain);
    return kExitSuccess;
}

}  // namespace cli
