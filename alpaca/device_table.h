// The served focusers by Alpaca device number, and what keeps them current:
// numbering by serial number through the settings file, and the sampler that
// reads each focuser once a second (for the setup page's chart, and so that
// an unplug is noticed and a return taken up without a client asking).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "focuser_device.h"
#include "settings_file.h"

namespace nbalpaca {

class DeviceTable {
public:
    using Log = std::function<void(const std::string&)>;

    DeviceTable(SettingsFile& settings, Log log);
    ~DeviceTable();

    // Scans and serves every focuser found: a known serial number keeps its
    // device number and UniqueID, a new one takes the lowest free number.
    // Saves the settings when a focuser was new.
    void attachAll(std::chrono::milliseconds rescanPeriod = std::chrono::milliseconds(2000));

    FocuserDevice* find(std::uint32_t number) const;
    // By device number.
    const std::vector<std::unique_ptr<FocuserDevice>>& all() const { return devices_; }

    // Checks, applies and saves; false with the reason.
    bool updateSettings(FocuserDevice& device, const FocuserSettings& settings, std::string& error);
    bool saveSettings(std::string& error);

    void startSampling(std::chrono::milliseconds period = std::chrono::milliseconds(1000));
    void stopSampling();

private:
    SettingsFile& settings_;
    Log log_;
    std::vector<std::unique_ptr<FocuserDevice>> devices_;
    std::thread sampler_;
    std::mutex samplerMutex_;
    std::condition_variable samplerWake_;
    bool stopping_ = false;
};

}  // namespace nbalpaca
