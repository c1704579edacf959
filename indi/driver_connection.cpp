// Connecting, the properties of a connected focuser, and loss and recovery.
#include <cstring>

#include "driver.h"
#include "focuser_text.h"
#include "indi_compat.h"
#include "node_access.h"
#include "result_names.h"

namespace nbindi {
namespace {

std::string buildText(const NBFocuserVersion& version) {
    return std::string(version.buildText, strnlen(version.buildText, sizeof version.buildText));
}

std::string describe(const nbclient::FocuserIdentity& focuser) {
    return std::to_string(focuser.index) + ": " + shownText(focuser.serialNumber) + " \"" +
           shownText(focuser.friendlyName) + "\" (" + shownText(focuser.model) + ")";
}

}  // namespace

std::string NBFocuserDriver::unopenableText() const {
    const std::vector<std::string> nodes = nbclient::unopenableFocusers(nbclient::deviceTreeFor(isSimulation()));
    return nodes.empty() ? std::string() : shownText(nbclient::unopenableMessage(nodes, "indi_nbfocuser(1)"));
}

bool NBFocuserDriver::Connect() {
    std::string error;
    if (isSimulation() && !startSimulationIfNeeded(error)) {
        LOGF_ERROR("%s", error.c_str());
        return false;
    }
    const std::string wanted = ChoiceTP[0u].getText() ? ChoiceTP[0u].getText() : "";
    if (!link_.attach(wanted, error)) {
        LOGF_ERROR("%s", shownText(error).c_str());
        // The one wanted may be there, unopenable for the driver's user.
        if (const std::string refused = unopenableText(); !refused.empty()) LOGF_ERROR("%s", refused.c_str());
        listAttached();
        return false;
    }
    const nbclient::FocuserIdentity identity = link_.identity();
    if (identity.results.version != NB_SUCCESS) {
        // Found while it did not answer: the next scan, at the next Connect, builds it afresh.
        LOGF_ERROR("Focuser %s did not tell its versions (%s); try Connect again.",
                   shownText(identity.serialNumber).c_str(), nbclient::resultName(identity.results.version).c_str());
        link_.detach();
        return false;
    }
    if (identity.generation == 0) {
        LOGF_ERROR("Focuser %s reports no protocol version: it gives no status, so it cannot be driven.",
                   shownText(identity.serialNumber).c_str());
        link_.detach();
        return false;
    }
    generation_ = identity.generation;
    link_.call(NBFocuserOpen);  // hands it the host's tick count; failures are only logged
    {
        std::lock_guard<std::mutex> guard(eventsMutex_);
        events_.clear();
    }
    forgetMove();
    lastReading_.reset();
    // A move under way at the last Disconnect left them Busy; they are
    // defined again with the state set here.
    compat::setState(FocusAbsPosNP, IPS_IDLE);
    compat::setState(FocusRelPosNP, IPS_IDLE);
    LOGF_INFO("Connected to %s.", describe(identity).c_str());
    listAttached();
    pollTimer_ = SetTimer(getCurrentPollingPeriod());
    return true;
}

bool NBFocuserDriver::Disconnect() {
    if (pollTimer_ >= 0) RemoveTimer(pollTimer_);
    pollTimer_ = -1;
    link_.detach();
    forgetMove();
    return true;
}

bool NBFocuserDriver::updateProperties() {
    INDI::Focuser::updateProperties();
    if (isConnected())
        defineConnectedProperties();
    else
        deleteConnectedProperties();
    return true;
}

void NBFocuserDriver::defineConnectedProperties() {
    defineProperty(TemperatureNP);
    defineProperty(StallLP);
    defineProperty(ClearStallSP);
    defineProperty(ZeroSP);
    publishIdentity();
    defineProperty(IdentityTP);
    readSettingsFromFocuser();
    defineProperty(NamesTP);
    defineProperty(TemperaturesNP);
    defineProperty(FactoryResetSP);
    defineProperty(ConfigNP);
    defineProperty(StatusFieldsTP);
    defineProperty(FirmwareBP);
    defineProperty(FirmwareTP);
    defineProperty(FirmwarePathTP);
    defineProperty(FirmwareProgressNP);
    if (isSimulation()) defineSimulatorProperties();
    // INDI 1.9 loads no saved setting of a device when it connects; the
    // backlash switch before its steps, which it enables.
    for (const char* name : {"FOCUS_MAX", "FOCUS_BACKLASH_TOGGLE", "FOCUS_BACKLASH_STEPS", "POLLING_PERIOD",
                             "NBF_STATUS_FIELDS", "Presets"})
        loadConfig(true, name);
    poll();
}

void NBFocuserDriver::deleteConnectedProperties() {
    for (const char* name : {TemperatureNP.getName(), StallLP.getName(), ClearStallSP.getName(), ZeroSP.getName(),
                             IdentityTP.getName(), NamesTP.getName(), TemperaturesNP.getName(),
                             FactoryResetSP.getName(), ConfigNP.getName(), StatusFieldsTP.getName(),
                             FirmwareBP.getName(), FirmwareTP.getName(), FirmwarePathTP.getName(),
                             FirmwareProgressNP.getName()})
        deleteProperty(name);
    deleteSimulatorProperties();
}

void NBFocuserDriver::publishIdentity() {
    nbclient::FocuserIdentity identity = link_.identity();
    NBFocuserVersion version{};
    // The versions change with a firmware upload; read them afresh.
    if (link_.call([&](int id) { return NBFocuserGetVersion(id, &version); }) == NB_SUCCESS)
        identity.version = version;
    IdentityTP[0u].setText(shownText(identity.model));
    IdentityTP[1u].setText(nbclient::dottedVersion(identity.version.protocolVersion));
    IdentityTP[2u].setText(nbclient::dottedVersion(identity.version.hardwareVersion));
    IdentityTP[3u].setText(nbclient::dottedVersion(identity.version.firmwareVersion));
    IdentityTP[4u].setText(shownText(buildText(identity.version)));
    IdentityTP[5u].setText(shownText(identity.serialNumber));
    IdentityTP[6u].setText(std::to_string(identity.generation));
    IdentityTP.setState(IPS_OK);
    IdentityTP.apply();
}

void NBFocuserDriver::listAttached() {
    std::string error;
    if (isSimulation() && !startSimulationIfNeeded(error)) {
        AttachedTP[0u].setText("");
        AttachedTP.setState(IPS_ALERT);
        AttachedTP.apply("%s", error.c_str());
        return;
    }
    if (upload_.running()) return;
    // With a focuser connected the scan keeps its id; the link notices nothing.
    std::string list;
    for (const nbclient::FocuserIdentity& focuser : nbclient::scanFocusers())
        list += (list.empty() ? "" : ", ") + describe(focuser);
    const std::string refused = unopenableText();
    AttachedTP[0u].setText((list.empty() ? "none" : list) + (refused.empty() ? "" : "; " + refused));
    AttachedTP.setState(list.empty() && !refused.empty() ? IPS_ALERT : IPS_OK);
    AttachedTP.apply();
}

// Empties the queue in the order the events came, so a loss followed by a recovery ends in the
// recovered state. Methods that use the link call this afterwards, so that a loss noticed during
// the call is shown at once and not at the next poll.
void NBFocuserDriver::handleLinkEvents() {
    for (;;) {
        nbclient::LinkEvent event;
        {
            // Held only while one event is taken out. The handlers below call the link, whose
            // listener may queue another event; holding the mutex across them could deadlock. The
            // loop picks up whatever was added meanwhile.
            std::lock_guard<std::mutex> guard(eventsMutex_);
            if (events_.empty()) return;
            event = events_.front();
            events_.pop_front();
        }
        if (event.kind == nbclient::LinkEvent::Kind::Lost)
            onLost(event);
        else
            onReattached(event);
    }
}

void NBFocuserDriver::onLost(const nbclient::LinkEvent& event) {
    const std::string message = shownText(event.message) + " [" + nbclient::resultName(event.result) + "]";
    LOGF_ERROR("%s", message.c_str());
    forgetMove();
    compat::setState(FocusAbsPosNP, IPS_ALERT);
    compat::setState(FocusRelPosNP, IPS_ALERT);
    compat::apply(FocusAbsPosNP);
    compat::apply(FocusRelPosNP);
    TemperatureNP.setState(IPS_ALERT);
    TemperatureNP.apply();
    TemperaturesNP.setState(IPS_ALERT);
    TemperaturesNP.apply();
    StallLP.setState(IPS_ALERT);
    StallLP.apply();
    IdentityTP.setState(IPS_ALERT);
    IdentityTP.apply();
}

void NBFocuserDriver::onReattached(const nbclient::LinkEvent& event) {
    LOGF_INFO("%s", shownText(event.message).c_str());
    link_.call(NBFocuserOpen);
    publishIdentity();
    lastReading_.reset();  // everything is published again
    // A client's move brought it back: its own Busy, then Ok, carry the
    // motion properties (an Ok now would read as the end of that move), and
    // the move's status read follows.
    if (startingMove_) return;
    // The position before the loss is stale (the motor may have gone on):
    // Ok is published only with a value read now, or a client would take
    // it for the end of its move.
    nbclient::Reading reading;
    if (link_.readReading(fieldMap_, reading) != NB_SUCCESS) return;
    compat::setState(FocusAbsPosNP, IPS_OK);
    compat::setState(FocusRelPosNP, IPS_OK);
    compat::apply(FocusRelPosNP);
    applyReading(reading);
}

}  // namespace nbindi
