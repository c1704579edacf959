// The served focusers by Alpaca device number, and what keeps them current:
// numbering by serial number through the settings file, and the sampler that
// reads each focuser once a second (for the setup page's chart, and so that
// an unplug is noticed and a return taken up without a client asking) and
// now and then scans for focusers plugged in since.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "focuser_device.h"
#include "node_access.h"
#include "settings_file.h"

namespace nbalpaca {

class DeviceTable {
public:
    using Log = std::function<void(const std::string&)>;

    DeviceTable(SettingsFile& settings, Log log,
                std::chrono::milliseconds rescanPeriod = std::chrono::milliseconds(2000));
    ~DeviceTable();

    // Scans and serves every focuser found that is not served yet: a known
    // serial number keeps its device number and UniqueID, a new one takes
    // the lowest free number. Saves the settings when a focuser was new.
    void attachAll();

    // Where to look for focusers whose node the server may not open, said
    // once each time that set changes; none by default.
    void setDeviceTree(std::optional<nbclient::DeviceTree> tree);

    FocuserDevice* find(std::uint32_t number) const;
    // By device number. Devices are never removed, so the pointers stay good.
    std::vector<FocuserDevice*> all() const;

    // Checks, applies and saves; false with the reason, and then nothing
    // changed (not even when only the saving failed).
    bool updateSettings(FocuserDevice& device, const FocuserSettings& settings, std::string& error);
    bool saveSettings(std::string& error);

    // Samples every period; scans for new focusers every scanPeriod.
    void startSampling(std::chrono::milliseconds period = std::chrono::milliseconds(1000),
                       std::chrono::milliseconds scanPeriod = std::chrono::milliseconds(5000));
    void stopSampling();

private:
    void report(const std::string& line);

    SettingsFile& settings_;
    Log log_;
    const std::chrono::milliseconds rescanPeriod_;
    mutable std::shared_mutex devicesMutex_;
    std::vector<std::unique_ptr<FocuserDevice>> devices_;
    std::mutex attachMutex_;          // one attachAll at a time
    std::set<std::string> reported_;  // under attachMutex_
    std::optional<nbclient::DeviceTree> tree_;   // under attachMutex_
    std::vector<std::string> unopenable_;        // under attachMutex_: as last said
    std::thread sampler_;
    std::mutex samplerMutex_;
    std::condition_variable samplerWake_;
    bool stopping_ = false;
};

}  // namespace nbalpaca
