// The INDI device: an INDI::Focuser over one focuser chosen by serial
// number or friendly name, followed across unplugs by the client layer's
// FocuserLink. Every library call runs on INDI's event loop, but for the
// firmware upload, which runs on a thread of its own while the event loop
// makes no library call at all.
#pragma once

#include <indifocuser.h>
#include <indipropertyblob.h>
#include <indipropertylight.h>
#include <indipropertynumber.h>
#include <indipropertyswitch.h>
#include <indipropertytext.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backlash.h"
#include "simulation.h"
#include "firmware_upload.h"
#include "focuser_link.h"
#include "move_tracker.h"
#include "status_map.h"
#include "travel.h"

namespace nbindi {

class NBFocuserDriver : public INDI::Focuser {
public:
    NBFocuserDriver();
    ~NBFocuserDriver() override;

    const char* getDefaultName() override;
    bool initProperties() override;
    bool updateProperties() override;
    void ISGetProperties(const char* dev) override;
    bool ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) override;
    bool ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) override;
    bool ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) override;
    bool ISNewBLOB(const char* dev, const char* name, int sizes[], int blobsizes[], char* blobs[], char* formats[],
                   char* names[], int n) override;
    void TimerHit() override;

protected:
    bool Connect() override;
    bool Disconnect() override;
    bool saveConfigItems(FILE* fp) override;
    void simulationTriggered(bool enable) override;

    IPState MoveAbsFocuser(uint32_t targetTicks) override;
    IPState MoveRelFocuser(FocusDirection dir, uint32_t ticks) override;
    bool AbortFocuser() override;
    bool SyncFocuser(uint32_t ticks) override;
    bool SetFocuserMaxPosition(uint32_t ticks) override;
    bool SetFocuserBacklash(int32_t steps) override;
    bool SetFocuserBacklashEnabled(bool enabled) override;

private:
    // driver.cpp: what may run during an upload, and refusals.
    bool refusedDuringUpload(const char* name);
    void refuse(const char* name, const std::string& why);

    // driver_connection.cpp
    void defineConnectedProperties();
    void deleteConnectedProperties();
    void listAttached();
    // What to say of focusers whose node this user may not open; empty for none.
    std::string unopenableText() const;
    void publishIdentity();
    void handleLinkEvents();
    void onLost(const nbclient::LinkEvent& event);
    void onReattached(const nbclient::LinkEvent& event);

    // driver_motion.cpp
    void poll();
    void applyReading(const nbclient::Reading& reading);
    void readIfLost();
    IPState startMove(std::int64_t target);
    bool sendSegment(std::int32_t target);
    void endMove(IPState state, const std::string& message);
    void forgetMove();
    std::int32_t position() const;

    // driver_settings.cpp
    void readSettingsFromFocuser();
    bool handleConfig(double values[], char* names[], int n);
    bool handleNames(char* texts[], char* names[], int n);
    bool handleStatusFields(char* texts[], char* names[], int n);
    bool handleStallAndZero(const char* name, ISState* states, char* names[], int n);
    bool handleFactoryReset(ISState* states, char* names[], int n);
    void publishConfig(const NBFocuserConfig& config);

    // driver_firmware.cpp
    bool handleFirmware(int sizes[], int blobsizes[], char* blobs[], char* formats[], int n);
    bool handleFirmwareText(char* texts[], int n);
    bool handleFirmwarePath(char* texts[], int n);
    // route: the property the package came by, which carries the outcome too.
    void startUpload(std::vector<unsigned char> package, INDI::Property route);
    void publishUpload(IPState state, const std::string& message);
    static void uploadTimer(void* self);
    void checkUpload();

    // driver_simulation.cpp
    bool startSimulationIfNeeded(std::string& error);
    void stopSimulation();
    void defineSimulatorProperties();
    void deleteSimulatorProperties();
    bool handleSimulator(const char* name, ISState* states, char* names[], int n);
    void countSimulatedTraffic();

    nbclient::FocuserLink link_;
    nbclient::StatusFieldMap fieldMap_;
    nbclient::Travel travel_;
    int generation_ = 0;
    int pollTimer_ = -1;
    bool choiceLoaded_ = false;

    // The link's listener may run on the upload thread; the event loop
    // handles what it queued.
    std::mutex eventsMutex_;
    std::deque<nbclient::LinkEvent> events_;
    int lastPollResult_ = NB_SUCCESS;

    // Motion: the segment under way (the tracker's target), and the one
    // after it when backlash made the move overshoot.
    nbclient::MoveTracker tracker_;
    std::optional<std::int32_t> nextSegment_;
    // While a client's move request is handled: what a reattach then reads
    // leaves the motion properties to the move's own publishing.
    bool startingMove_ = false;
    Approach lastApproach_ = Approach::Unknown;
    std::int32_t backlashSteps_ = 0;
    bool backlashEnabled_ = false;
    std::optional<nbclient::Reading> lastReading_;

    std::chrono::steady_clock::time_point resetArmedAt_{};
    bool resetArmed_ = false;

    FirmwareUpload upload_;
    INDI::Property uploadRoute_;
    int uploadTimer_ = -1;
    std::chrono::steady_clock::time_point uploadStarted_{};

    nbsim::Simulation simulation_;

    // The properties are indexed with unsigned values (0u, std::size_t):
    // their operator[] takes a size_t, and an int index ties, where size_t is
    // 32-bit (armhf), with the built-in subscript through their conversion
    // to a pointer.

    // Options, defined whether connected or not.
    INDI::PropertyText ChoiceTP{1};
    INDI::PropertyText AttachedTP{1};
    INDI::PropertySwitch RescanSP{1};
    // Connected.
    INDI::PropertyNumber TemperatureNP{1};  // FOCUS_TEMPERATURE
    INDI::PropertyNumber TemperaturesNP{3};
    INDI::PropertyLight StallLP{1};
    INDI::PropertySwitch ClearStallSP{1};
    INDI::PropertySwitch ZeroSP{1};
    INDI::PropertySwitch FactoryResetSP{2};
    INDI::PropertyText IdentityTP{7};
    INDI::PropertyText NamesTP{2};
    INDI::PropertyNumber ConfigNP{13};
    INDI::PropertyText StatusFieldsTP{3};
    INDI::PropertyBlob FirmwareBP{1};
    INDI::PropertyText FirmwareTP{1};  // the same package as base64 text
    INDI::PropertyText FirmwarePathTP{1};  // a package file on this computer
    INDI::PropertyNumber FirmwareProgressNP{3};
    // Simulation.
    INDI::PropertySwitch SimPlugSP{2};
    INDI::PropertySwitch SimSilentSP{2};
    INDI::PropertySwitch SimStallSP{1};
    INDI::PropertyNumber SimTrafficNP{3};
};

}  // namespace nbindi
