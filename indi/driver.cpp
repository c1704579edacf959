/*
 * Sets up the driver's properties and routes each request a client sends to the handler that owns
 * it. Number and text requests pass a content check, then the test for a running upload; switches
 * go straight to that test. What no handler here claims falls through to INDI::Focuser, which
 * calls back into the motion overrides. A refusal still returns true, since the request has been
 * dealt with. Properties are filled in initProperties but reach clients later: the choice, list
 * and scan at the first ISGetProperties, the others here once connected.
 */
#include "driver.h"

#include <cstring>

#include <indicontroller.h>

#include "client_input.h"
#include "indi_compat.h"

namespace nbindi {
namespace {

constexpr const char* kOptionsTab = "Options";
// Only the starting value: a POLLING_PERIOD saved in the configuration replaces it when
// defineConnectedProperties loads that setting.
constexpr std::uint32_t kDefaultPollingMs = 500;

// Properties that make no library call, so that they stay usable while a
// firmware upload holds the library's lock.
const char* const kFreeDuringUpload[] = {
    "CONFIG_PROCESS", "DEBUG", "DEBUG_LEVEL", "LOGGING_LEVEL", "LOG_OUTPUT", "POLLING_PERIOD",
    "FOCUS_MAX", "FOCUS_BACKLASH_TOGGLE", "FOCUS_BACKLASH_STEPS", "NBF_FOCUSER", "NBF_STATUS_FIELDS",
    // The simulated bus has a lock of its own: a focuser can be unplugged mid-upload.
    "NBF_SIM_PLUG", "NBF_SIM_SILENT", "NBF_SIM_STALL",
};

}  // namespace

NBFocuserDriver::NBFocuserDriver() {
    setVersion(NBFOCUSER_DRIVER_VERSION_MAJOR, NBFOCUSER_DRIVER_VERSION_MINOR);
    // No serial or network connection plugin is wanted, because link_ finds and attaches the
    // focuser itself. This has to be set before INDI::Focuser::initProperties, which creates
    // plugins according to it.
    setSupportedConnections(CONNECTION_NONE);
    SetCapability(FOCUSER_CAN_ABS_MOVE | FOCUSER_CAN_REL_MOVE | FOCUSER_CAN_ABORT | FOCUSER_CAN_SYNC |
                  FOCUSER_HAS_BACKLASH);
    // The listener does nothing but queue, as it may be called on the upload thread, where
    // publishing properties would race with the event loop. handleLinkEvents takes the events out
    // one by one under the same mutex.
    link_.setListener([this](const nbclient::LinkEvent& event) {
        std::lock_guard<std::mutex> guard(eventsMutex_);
        events_.push_back(event);
    });
}

// The listener captures this. link_ is declared before eventsMutex_ and events_, so it is
// destroyed after them; a listener left in place could then touch members that no longer exist.
NBFocuserDriver::~NBFocuserDriver() { link_.setListener(nullptr); }

const char* NBFocuserDriver::getDefaultName() { return "NimboFocuser"; }

bool NBFocuserDriver::initProperties() {
    // The base class goes first: it fills the Focus properties whose limits are adjusted at the
    // end, and would overwrite those limits if it ran later.
    INDI::Focuser::initProperties();
    const char* dev = getDeviceName();

    ChoiceTP[0].fill("WANTED", "Serial number or name", "");
    ChoiceTP.fill(dev, "NBF_FOCUSER", "Focuser", kOptionsTab, IP_RW, 60, IPS_IDLE);
    AttachedTP[0].fill("LIST", "Attached", "");
    AttachedTP.fill(dev, "NBF_ATTACHED", "Attached", kOptionsTab, IP_RO, 60, IPS_IDLE);
    RescanSP[0].fill("RESCAN", "Scan", ISS_OFF);
    RescanSP.fill(dev, "NBF_RESCAN", "Attached list", kOptionsTab, IP_RW, ISR_ATMOST1, 60, IPS_IDLE);

    TemperatureNP[0].fill("TEMPERATURE", "Celsius", "%.2f", -100, 200, 0, 0);
    TemperatureNP.fill(dev, "FOCUS_TEMPERATURE", "Temperature", MAIN_CONTROL_TAB, IP_RO, 0, IPS_IDLE);
    StallLP[0].fill("STALLED", "Stalled", IPS_IDLE);
    StallLP.fill(dev, "NBF_STALL", "Stall", MAIN_CONTROL_TAB, IPS_IDLE);
    ClearStallSP[0].fill("CLEAR", "Clear stall", ISS_OFF);
    ClearStallSP.fill(dev, "NBF_CLEAR_STALL", "Stall", MAIN_CONTROL_TAB, IP_RW, ISR_ATMOST1, 60, IPS_IDLE);
    ZeroSP[0].fill("ZERO", "Set zero here", ISS_OFF);
    ZeroSP.fill(dev, "NBF_SET_ZERO", "Zero", MAIN_CONTROL_TAB, IP_RW, ISR_ATMOST1, 60, IPS_IDLE);

    const char* kFocuserTab = "Focuser";
    // publishIdentity writes these elements by index, so their order here and there must stay the
    // same.
    IdentityTP[0].fill("MODEL", "Model", "");
    IdentityTP[1].fill("PROTOCOL", "Protocol version", "");
    IdentityTP[2].fill("HARDWARE", "Hardware version", "");
    IdentityTP[3].fill("FIRMWARE", "Firmware version", "");
    IdentityTP[4].fill("BUILD", "Firmware built", "");
    IdentityTP[5].fill("SERIAL", "Serial number", "");
    IdentityTP[6].fill("GENERATION", "Generation", "");
    IdentityTP.fill(dev, "NBF_IDENTITY", "Identity", kFocuserTab, IP_RO, 60, IPS_IDLE);
    NamesTP[0].fill("FRIENDLY", "Friendly name", "");
    NamesTP[1].fill("BLUETOOTH", "Bluetooth name", "");
    NamesTP.fill(dev, "NBF_NAMES", "Names", kFocuserTab, IP_RW, 60, IPS_IDLE);
    FactoryResetSP[0].fill("ARM", "Factory reset...", ISS_OFF);
    FactoryResetSP[1].fill("CONFIRM", "Yes, reset", ISS_OFF);
    FactoryResetSP.fill(dev, "NBF_FACTORY_RESET", "Factory reset", kFocuserTab, IP_RW, ISR_ATMOST1, 60, IPS_IDLE);

    const char* kConfigTab = "Configuration";
    // One element per status role, named after the role and starting with the field that fieldMap_
    // currently gives it. Saved fields are loaded only on connecting, after this fill.
    for (int i = 0; i < 3; ++i) {
        const nbclient::StatusRole role = nbclient::kStatusRoles[i];
        StatusFieldsTP[i].fill(nbclient::roleName(role), nbclient::roleName(role), fieldMap_.field(role).c_str());
    }
    StatusFieldsTP.fill(dev, "NBF_STATUS_FIELDS", "Status fields", kConfigTab, IP_RW, 60, IPS_IDLE);

    const char* kFirmwareTab = "Firmware";
    FirmwareBP[0].fill("PACKAGE", "Package", ".bin");
    FirmwareBP.fill(dev, "NBF_FIRMWARE", "Upload", kFirmwareTab, IP_WO, 60, IPS_IDLE);
    FirmwareTP[0].fill("PACKAGE_BASE64", "Package (base64)", "");
    FirmwareTP.fill(dev, "NBF_FIRMWARE_TEXT", "Upload as text", kFirmwareTab, IP_WO, 60, IPS_IDLE);
    FirmwarePathTP[0].fill("PATH", "Package file", "");
    FirmwarePathTP.fill(dev, "NBF_FIRMWARE_PATH", "Upload from a file", kFirmwareTab, IP_RW, 60, IPS_IDLE);
    FirmwareProgressNP[0].fill("DONE", "Blocks sent", "%.f", 0, 2000, 0, 0);
    FirmwareProgressNP[1].fill("TOTAL", "Blocks", "%.f", 0, 2000, 0, 0);
    FirmwareProgressNP[2].fill("PERCENT", "Percent", "%.f", 0, 100, 0, 0);
    FirmwareProgressNP.fill(dev, "NBF_FIRMWARE_PROGRESS", "Progress", kFirmwareTab, IP_RO, 0, IPS_IDLE);

    const char* kSimulatorTab = "Simulator";
    // With ISR_1OFMANY exactly one element is on, so the pair starts in a definite state: plugged
    // in. The single buttons use ISR_ATMOST1, which lets them rest at off.
    SimPlugSP[0].fill("PLUGGED", "Plugged", ISS_ON);
    SimPlugSP[1].fill("UNPLUGGED", "Unplugged", ISS_OFF);
    SimPlugSP.fill(dev, "NBF_SIM_PLUG", "USB", kSimulatorTab, IP_RW, ISR_1OFMANY, 0, IPS_IDLE);
    SimSilentSP[0].fill("ON", "Silent", ISS_OFF);
    SimSilentSP[1].fill("OFF", "Answers", ISS_ON);
    SimSilentSP.fill(dev, "NBF_SIM_SILENT", "Answers", kSimulatorTab, IP_RW, ISR_1OFMANY, 0, IPS_IDLE);
    SimStallSP[0].fill("STALL", "Stall now", ISS_OFF);
    SimStallSP.fill(dev, "NBF_SIM_STALL", "Motor", kSimulatorTab, IP_RW, ISR_ATMOST1, 0, IPS_IDLE);
    SimTrafficNP[0].fill("STATUS", "Status requests", "%.f", 0, 1e12, 0, 0);
    SimTrafficNP[1].fill("MOTION", "Motion commands", "%.f", 0, 1e12, 0, 0);
    SimTrafficNP[2].fill("ALL", "All requests", "%.f", 0, 1e12, 0, 0);
    SimTrafficNP.fill(dev, "NBF_SIM_TRAFFIC", "Requests received", kSimulatorTab, IP_RO, 0, IPS_IDLE);

    // The travel limit is the driver's own setting, up to the widest a
    // signed 32-bit position allows.
    compat::setMax(FocusMaxPosNP, INT32_MAX);
    compat::setValue(FocusMaxPosNP, travel_.maxPosition);
    // Absolute, sync and relative moves share the travel limit as their maximum, so these three
    // must change together whenever travel_.maxPosition does.
    compat::setMax(FocusAbsPosNP, travel_.maxPosition);
    compat::setMax(FocusSyncNP, travel_.maxPosition);
    compat::setMax(FocusRelPosNP, travel_.maxPosition);
    compat::setValue(FocusRelPosNP, 100);

    addAuxControls();  // debug, simulation, configuration, polling period
    setDefaultPollingPeriod(kDefaultPollingMs);
    return true;
}

void NBFocuserDriver::ISGetProperties(const char* dev) {
    if (simulation_.running()) countSimulatedTraffic();
    // DefaultDevice sends every property defined before; defining ours (and
    // the joystick controller's) again at each request would send them twice.
    INDI::DefaultDevice::ISGetProperties(dev);
    // Clients may ask for the properties many times, but the part below runs once per driver
    // process. Repeating it would also load the saved choice over one a client has since entered.
    if (choiceLoaded_) return;
    choiceLoaded_ = true;
    controller->ISGetProperties(dev);
    defineProperty(ChoiceTP);
    defineProperty(AttachedTP);
    defineProperty(RescanSP);
    // The choice is needed before the first connect.
    loadConfig(true, ChoiceTP.getName());
}

// Of the driver's own properties only these two are saved. They come back at different times: the
// choice before the first connect, the status fields on each connect.
bool NBFocuserDriver::saveConfigItems(FILE* fp) {
    INDI::Focuser::saveConfigItems(fp);
    ChoiceTP.save(fp);
    StatusFieldsTP.save(fp);
    return true;
}

// Goes by a list of exceptions, so a property not named there is refused while an upload runs,
// including the abort and connection switches. For example, with 120 of 480 blocks sent, a move
// request is answered "refused: a firmware upload is running (120 of 480 blocks); try again when
// it has ended", while POLLING_PERIOD still passes.
bool NBFocuserDriver::refusedDuringUpload(const char* name) {
    if (!upload_.running()) return false;
    for (const char* free : kFreeDuringUpload)
        if (std::strcmp(name, free) == 0) return false;
    const UploadProgress p = upload_.progress();
    refuse(name, "refused: a firmware upload is running (" + std::to_string(p.blocksDone) + " of " +
                     std::to_string(p.blocksTotal) + " blocks); try again when it has ended");
    return true;
}

// Publishes the property with the values it already holds, in the alert state and with the reason
// as its message, so the client sees that its request was not taken. A name that matches no
// property has nothing to carry the message, so the reason goes to the log.
void NBFocuserDriver::refuse(const char* name, const std::string& why) {
    INDI::Property property = getProperty(name);
    if (property.isValid()) {
        property.setState(IPS_ALERT);
        property.apply("%s", why.c_str());
    } else {
        LOGF_ERROR("%s", why.c_str());
    }
}

bool NBFocuserDriver::ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) {
    if (dev == nullptr || std::strcmp(dev, getDeviceName()) != 0) return false;
    // Comes before the upload test because properties free during an upload, such as FOCUS_MAX,
    // need finite values too. One bad element refuses the whole request, so no part of it is
    // applied.
    if (const std::string problem = numberProblem(name, values, names, n); !problem.empty()) {
        refuse(name, problem);
        return true;
    }
    if (refusedDuringUpload(name)) return true;
    if (ConfigNP.isNameMatch(name)) return handleConfig(values, names, n);
    return INDI::Focuser::ISNewNumber(dev, name, values, names, n);
}

bool NBFocuserDriver::ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) {
    if (dev == nullptr || std::strcmp(dev, getDeviceName()) != 0) return false;
    if (refusedDuringUpload(name)) return true;
    // The simulation setting decides which bus Connect and the scans work with, so it may not
    // change under an attached focuser. Both directions are refused; when disconnected, the
    // request goes on to the base class.
    if (std::strcmp(name, "SIMULATION") == 0 && isConnected()) {
        refuse(name, "disconnect before switching simulation on or off");
        return true;
    }
    if (RescanSP.isNameMatch(name)) {
        RescanSP.reset();
        listAttached();
        return true;
    }
    if (ClearStallSP.isNameMatch(name) || ZeroSP.isNameMatch(name)) return handleStallAndZero(name, states, names, n);
    if (FactoryResetSP.isNameMatch(name)) return handleFactoryReset(states, names, n);
    // True means the switch was one of the simulator's; otherwise the request continues to the
    // base class, which handles the standard ones.
    if (handleSimulator(name, states, names, n)) return true;
    return INDI::Focuser::ISNewSwitch(dev, name, states, names, n);
}

bool NBFocuserDriver::ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) {
    if (dev == nullptr || std::strcmp(dev, getDeviceName()) != 0) return false;
    // A 40-byte text for NBF_FOCUSER exceeds its limit of 32 and is answered "Refused: WANTED
    // holds at most 32 bytes, not 40." before ChoiceTP.update could store it.
    if (const std::string problem = textProblem(name, texts, names, n); !problem.empty()) {
        refuse(name, problem);
        return true;
    }
    if (refusedDuringUpload(name)) return true;
    // Only stores the text; Connect reads it when it attaches. A focuser already connected
    // therefore stays in use, and the client is told so.
    if (ChoiceTP.isNameMatch(name)) {
        ChoiceTP.update(texts, names, n);
        ChoiceTP.setState(IPS_OK);
        ChoiceTP.apply();
        if (isConnected()) LOG_INFO("The new choice applies at the next connect.");
        return true;
    }
    if (NamesTP.isNameMatch(name)) return handleNames(texts, names, n);
    if (StatusFieldsTP.isNameMatch(name)) return handleStatusFields(texts, names, n);
    // The two firmware text properties have a single element each, so their handlers are not given
    // the element names.
    if (FirmwareTP.isNameMatch(name)) return handleFirmwareText(texts, n);
    if (FirmwarePathTP.isNameMatch(name)) return handleFirmwarePath(texts, n);
    return INDI::Focuser::ISNewText(dev, name, texts, names, n);
}

bool NBFocuserDriver::ISNewBLOB(const char* dev, const char* name, int sizes[], int blobsizes[], char* blobs[],
                                char* formats[], char* names[], int n) {
    if (dev == nullptr || std::strcmp(dev, getDeviceName()) != 0) return false;
    // The third way in for a firmware package, beside the base64 text and the file path taken by
    // ISNewText.
    if (FirmwareBP.isNameMatch(name)) return handleFirmware(sizes, blobsizes, blobs, formats, n);
    return INDI::Focuser::ISNewBLOB(dev, name, sizes, blobsizes, blobs, formats, names, n);
}

}  // namespace nbindi
