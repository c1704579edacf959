// Names, the configuration record, the status field map, stall, zero and
// factory reset.
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "config_fields.h"
#include "driver.h"
#include "focuser_text.h"
#include "indi_compat.h"
#include "result_names.h"

namespace nbindi {
namespace {

// The messages in handleFactoryReset() say "10 s" in plain text, so they must change together with
// this value.
constexpr auto kResetConfirmWindow = std::chrono::seconds(10);

}  // namespace

// Fills the properties but publishes none of them; that is left to the caller. The configuration
// and temperature widgets are rebuilt each time, because which ones exist depends on generation_.
void NBFocuserDriver::readSettingsFromFocuser() {
    std::string friendly, bluetooth;
    const int a = link_.readFriendlyName(friendly);
    const int b = link_.readBluetoothName(bluetooth);
    NamesTP[0].setText(shownText(friendly));
    NamesTP[1].setText(shownText(bluetooth));
    NamesTP.setState(a == NB_SUCCESS && b == NB_SUCCESS ? IPS_OK : IPS_ALERT);

    const std::vector<nbclient::ConfigField> fields = nbclient::configFieldsOf(generation_);
    ConfigNP.resize(0);
    for (const nbclient::ConfigField& field : fields) {
        // A byte-wide field takes 0 to 255, any other the whole int32_t range. handleConfig()
        // checks the same limits again, so both places must change together. The widget's name is
        // the key by which the field is found later.
        INDI::WidgetView<INumber> widget;
        widget.fill(field.name, field.name, "%.f", field.byteWide ? 0 : INT32_MIN, field.byteWide ? 255 : INT32_MAX,
                    1, 0);
        ConfigNP.push(std::move(widget));
    }
    ConfigNP.fill(getDeviceName(), "NBF_CONFIG", "Configuration record", "Configuration", IP_RW, 60, IPS_IDLE);
    NBFocuserConfig config{};
    const int c = link_.readConfig(config);
    if (c == NB_SUCCESS) {
        publishConfig(config);
    } else {
        ConfigNP.setState(IPS_ALERT);
        LOGF_ERROR("Configuration not read: %s", nbclient::resultText(c).c_str());
    }

    TemperaturesNP.resize(0);
    const char* const temperatureNames[][2] = {
        {"THERMISTOR", "Thermistor"}, {"SENSOR", "Sensor"}, {"SECOND_THERMISTOR", "Second thermistor"}};
    // Two widgets before generation 2, three from then on. applyReading() fills them by index, so
    // the order of the names above must stay as it is.
    for (int i = 0; i < (generation_ >= 2 ? 3 : 2); ++i) {
        INDI::WidgetView<INumber> widget;
        widget.fill(temperatureNames[i][0], temperatureNames[i][1], "%.2f", -100, 200, 0, 0);
        TemperaturesNP.push(std::move(widget));
    }
    TemperaturesNP.fill(getDeviceName(), "NBF_TEMPERATURES", "Temperatures (Celsius)", "Focuser", IP_RO, 0,
                        IPS_IDLE);
    handleLinkEvents();
}

// Each widget finds its field by name, and the field's member pointer picks the value out of the
// record. Only values and state are set; publishing is up to the caller, so that it can add its
// own message.
void NBFocuserDriver::publishConfig(const NBFocuserConfig& config) {
    for (std::size_t i = 0; i < ConfigNP.size(); ++i) {
        const nbclient::ConfigField* field = nbclient::findConfigField(ConfigNP[i].getName());
        if (field) ConfigNP[i].setValue(config.*(field->member));
    }
    ConfigNP.setState(IPS_OK);
}

// The record is read and written whole: the values sent replace theirs in
// what the focuser holds now, and what it holds afterwards is shown.
bool NBFocuserDriver::handleConfig(double values[], char* names[], int n) {
    // Changes are made in this local copy. A refusal at any value returns before writeConfig(), so
    // a request with one bad value changes nothing in the focuser.
    NBFocuserConfig config{};
    int result = link_.readConfig(config);
    if (result == NB_SUCCESS) {
        for (int i = 0; i < n; ++i) {
            const nbclient::ConfigField* field = nbclient::findConfigField(names[i]);
            // Both tests are needed: a name may be a known field and still have no widget for this
            // focuser's generation.
            if (!field || !ConfigNP.findWidgetByName(names[i])) {
                ConfigNP.setState(IPS_ALERT);
                ConfigNP.apply("Refused: this focuser keeps no field '%s'.", shownText(names[i]).c_str());
                return true;
            }
            const double lo = field->byteWide ? 0 : INT32_MIN, hi = field->byteWide ? 255 : INT32_MAX;
            // Written as a negated "inside" test so that NaN, for which every comparison is false,
            // is refused too. For a byte-wide field 255 passes, 256 fails the range, and 12.5
            // fails because its floor is 12. What passes converts to int32_t exactly.
            if (!(values[i] >= lo && values[i] <= hi) || values[i] != std::floor(values[i])) {
                ConfigNP.setState(IPS_ALERT);
                ConfigNP.apply("Refused: %s takes a whole number from %.f to %.f.", field->name, lo, hi);
                return true;
            }
            config.*(field->member) = static_cast<std::int32_t>(values[i]);
        }
        result = link_.writeConfig(config);
        // Read back so that publishConfig() shows what the focuser holds, which need not be what
        // was sent.
        if (result == NB_SUCCESS) result = link_.readConfig(config);
    }
    handleLinkEvents();
    if (result != NB_SUCCESS) {
        ConfigNP.setState(IPS_ALERT);
        ConfigNP.apply("Configuration not written: %s", nbclient::resultText(result).c_str());
        return true;
    }
    publishConfig(config);
    ConfigNP.apply("Configuration written.");
    return true;
}

bool NBFocuserDriver::handleNames(char* texts[], char* names[], int n) {
    // The first of two passes, which only checks. Names other than FRIENDLY and BLUETOOTH are
    // skipped in both, and a null text counts as empty.
    for (int i = 0; i < n; ++i) {
        const std::string text = texts[i] ? texts[i] : "";
        const bool friendly = std::strcmp(names[i], "FRIENDLY") == 0;
        if (!friendly && std::strcmp(names[i], "BLUETOOTH") != 0) continue;
        // Every name of the request is checked before any is written; the
        // refusal names no client text but in the escaped form.
        const std::string problem =
            nbclient::nameProblem(friendly ? nbclient::NameField::FriendlyName : nbclient::NameField::BluetoothName, text);
        if (!problem.empty()) {
            NamesTP.setState(IPS_ALERT);
            NamesTP.apply("Refused: %s.", problem.c_str());
            return true;
        }
    }
    for (int i = 0; i < n; ++i) {
        const std::string text = texts[i] ? texts[i] : "";
        const bool friendly = std::strcmp(names[i], "FRIENDLY") == 0;
        if (!friendly && std::strcmp(names[i], "BLUETOOTH") != 0) continue;
        std::string refusal;
        // Names are written one by one in the order of the request. If the second fails, the first
        // stays written.
        const int result = friendly ? link_.writeFriendlyName(text, refusal) : link_.writeBluetoothName(text, refusal);
        handleLinkEvents();
        if (result != NB_SUCCESS) {
            NamesTP.setState(IPS_ALERT);
            NamesTP.apply("%s name not written: %s", friendly ? "Friendly" : "Bluetooth",
                          nbclient::resultText(result).c_str());
            return true;
        }
        std::string now;
        // Shows the name as the focuser returns it. If this reading fails, the text shown before
        // stays.
        if ((friendly ? link_.readFriendlyName(now) : link_.readBluetoothName(now)) == NB_SUCCESS)
            NamesTP[friendly ? 0 : 1].setText(shownText(now));
    }
    NamesTP.setState(IPS_OK);
    NamesTP.apply();
    return true;
}

bool NBFocuserDriver::handleStatusFields(char* texts[], char* names[], int n) {
    // Edited as a copy that replaces fieldMap_ only after every entry was accepted. If the third
    // of three roles is refused, the first two do not take effect either.
    nbclient::StatusFieldMap map = fieldMap_;
    for (int i = 0; i < n; ++i) {
        const std::optional<nbclient::StatusRole> role = nbclient::roleOf(names[i]);
        std::string error;
        if (!role) {
            error = "there is no status role '" + shownText(names[i]) + "'";
        } else if (map.setField(*role, texts[i] ? texts[i] : "", error)) {
            // Accepted, so the refusal below is skipped. It is reached with an unknown role or a
            // field that setField() turned down, both with error filled in.
            continue;
        }
        StatusFieldsTP.setState(IPS_ALERT);
        StatusFieldsTP.apply("Refused: %s.", shownText(error).c_str());
        return true;
    }
    fieldMap_ = map;
    for (int i = 0; i < 3; ++i) StatusFieldsTP[i].setText(fieldMap_.field(nbclient::kStatusRoles[i]));
    StatusFieldsTP.setState(IPS_OK);
    StatusFieldsTP.apply();
    // Without a last reading, applyReading() treats every value as new, so the next poll publishes
    // everything as the new map reads it.
    lastReading_.reset();
    return true;
}

bool NBFocuserDriver::handleStallAndZero(const char* name, ISState* states, char* names[], int n) {
    // Any name but the stall property's selects ZeroSP, so the caller must pass only one of these
    // two names.
    INDI::PropertySwitch& property = ClearStallSP.isNameMatch(name) ? ClearStallSP : ZeroSP;
    property.update(states, names, n);
    // Read before reset() switches it off again: the switch works as a push button and does not
    // stay on.
    const bool pressed = property[0].getState() == ISS_ON;
    property.reset();
    if (!pressed) {
        property.apply();
        return true;
    }
    // Tells the two properties apart by identity. std::addressof gives the real address even if
    // the class overloads the & operator.
    const bool clear = std::addressof(property) == std::addressof(ClearStallSP);
    const int result = clear ? link_.clearStall() : link_.setZero();
    handleLinkEvents();
    property.setState(result == NB_SUCCESS ? IPS_OK : IPS_ALERT);
    if (result == NB_SUCCESS)
        property.apply(clear ? "Stall cleared." : "This position is zero now.");
    else
        property.apply("%s failed: %s", clear ? "Clearing the stall" : "Setting zero",
                       nbclient::resultText(result).c_str());
    // Shows the new position or the cleared stall at once instead of at the next period.
    if (result == NB_SUCCESS) poll();
    return true;
}

// Two steps: ARM, then CONFIRM within a few seconds.
bool NBFocuserDriver::handleFactoryReset(ISState* states, char* names[], int n) {
    FactoryResetSP.update(states, names, n);
    // The index must be taken before reset() turns all switches off. It is -1 if none is on, which
    // falls through to the plain republish below.
    const int pressed = FactoryResetSP.findOnSwitchIndex();
    FactoryResetSP.reset();
    const auto now = std::chrono::steady_clock::now();
    // Pressing it again while armed starts the 10 seconds anew.
    if (pressed == 0) {
        resetArmed_ = true;
        resetArmedAt_ = now;
        FactoryResetSP.setState(IPS_BUSY);
        FactoryResetSP.apply("Press 'Yes, reset' within 10 s to restore the focuser's factory settings.");
        return true;
    }
    if (pressed != 1) {
        FactoryResetSP.apply();
        return true;
    }
    // Exactly 10 s still passes. A late confirmation also disarms, so the first step has to be
    // repeated.
    if (!resetArmed_ || now - resetArmedAt_ > kResetConfirmWindow) {
        resetArmed_ = false;
        FactoryResetSP.setState(IPS_ALERT);
        FactoryResetSP.apply("Refused: press 'Factory reset...' first, then 'Yes, reset' within 10 s.");
        return true;
    }
    // Disarmed before the command is sent, so that one arming allows one attempt, whether it
    // succeeds or fails.
    resetArmed_ = false;
    const int result = link_.factoryReset();
    handleLinkEvents();
    if (result != NB_SUCCESS) {
        FactoryResetSP.setState(IPS_ALERT);
        FactoryResetSP.apply("Factory reset failed: %s", nbclient::resultText(result).c_str());
        return true;
    }
    // The names and the record shown date from before the reset, so they are read again. The two
    // apply() calls follow because this function does not publish.
    readSettingsFromFocuser();
    NamesTP.apply();
    ConfigNP.apply();
    FactoryResetSP.setState(IPS_OK);
    FactoryResetSP.apply("Factory settings restored.");
    return true;
}

}  // namespace nbindi
