// info and sdk-version.
#include "NBFocuser.h"
#include "commands.h"
#include "device/generation.h"
#include "device_select.h"
#include "device_text.h"
#include "escape.h"
#include "exit_status.h"
#include "output.h"
#include "versions.h"

namespace cli {
namespace {

json::Value generationValue(std::uint32_t protocolVersion) {
    switch (nbf::generationOf(protocolVersion)) {
        case nbf::Generation::One: return 1;
        case nbf::Generation::Two: return 2;
        case nbf::Generation::None: break;
    }
    return json::Value();
}

std::string generationText(std::uint32_t protocolVersion) {
    switch (nbf::generationOf(protocolVersion)) {
        case nbf::Generation::One: return "1";
        case nbf::Generation::Two: return "2";
        case nbf::Generation::None: break;
    }
    return "none (the focuser reported no protocol version)";
}

}  // namespace

int runInfo(Session& session, const std::vector<std::string>& args) {
    if (!args.empty()) return usageError(session, "takes no arguments");
    Target target;
    NBFocuserVersion version{};
    int status;
    if (!selectWithVersion(session, target, version, status)) return status;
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
        values[i] = readDeviceText(texts[i].get, target.id);
        if (values[i].result != NB_SUCCESS)
            return deviceError(session, std::string("reading the ") + texts[i].label, values[i].result);
    }
    const std::string build = escapeField(version.buildText, sizeof version.buildText);

    json::Value doc = json::Value::object();
    doc.set("index", target.index).set("id", target.id).set("model", values[0].text);
    doc.set("protocolVersion", dottedVersion(version.protocolVersion))
        .set("generation", generationValue(version.protocolVersion))
        .set("hardwareVersion", dottedVersion(version.hardwareVersion))
        .set("firmwareVersion", dottedVersion(version.firmwareVersion))
        .set("buildText", build);
    for (std::size_t i = 1; i < 4; ++i) doc.set(texts[i].key, values[i].text);

    const std::string plain = fieldLines({
        {"index", std::to_string(target.index)},
        {"model", values[0].text},
        {"protocol version", dottedVersion(version.protocolVersion)},
        {"generation", generationText(version.protocolVersion)},
        {"hardware version", dottedVersion(version.hardwareVersion)},
        {"firmware version", dottedVersion(version.firmwareVersion)},
        {"firmware built", build},
        {"serial number", "\"" + values[1].text + "\""},
        {"friendly name", "\"" + values[2].text + "\""},
        {"Bluetooth name", "\"" + values[3].text + "\""},
    });
    emit(session, doc, plain);
    return kExitSuccess;
}

int runSdkVersion(Session& session, const std::vector<std::string>& args) {
    if (!args.empty()) return usageError(session, "takes no arguments");
    char version[32] = {};
    NBFocuserGetSDKVersion(version);
    const std::string text = escapeField(version, sizeof version - 1);
    emit(session, json::Value::object().set("sdkVersion", text), text + "\n");
    return kExitSuccess;
}

}  // namespace cli
