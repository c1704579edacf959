#include "device_table.h"

#include <algorithm>

namespace nbalpaca {

DeviceTable::DeviceTable(SettingsFile& settings, Log log) : settings_(settings), log_(std::move(log)) {}

DeviceTable::~DeviceTable() { stopSampling(); }

void DeviceTable::attachAll(std::chrono::milliseconds rescanPeriod) {
    const std::vector<nbclient::FocuserIdentity> found = nbclient::scanFocusers();
    std::vector<std::uint32_t> used = settings_.usedNumbers();
    std::vector<std::string> serving;
    bool added = false;
    for (const nbclient::FocuserIdentity& focuser : found) {
        const std::string& serial = focuser.serialNumber;
        if (serial.empty() || std::count(serving.begin(), serving.end(), serial) > 0 ||
            std::count_if(found.begin(), found.end(),
                          [&](const nbclient::FocuserIdentity& f) { return f.serialNumber == serial; }) > 1) {
            // Without a serial number of its own a focuser cannot be found
            // again after an unplug, nor keep its device number.
            log_("focuser " + std::to_string(focuser.index) + " (" + focuser.model +
                 ") is not served: its serial number '" + serial + "' is empty or not unique");
            continue;
        }
        auto link = std::make_unique<nbclient::FocuserLink>(rescanPeriod);
        std::string error;
        if (!link->attach(serial, error)) {
            log_("focuser " + serial + " is not served: " + error);
            continue;
        }
        link->setListener([this](const nbclient::LinkEvent& event) { log_(event.message); });
        FocuserSettings settings;
        if (auto known = settings_.find(serial)) {
            settings = *known;
        } else {
            std::uint32_t number = 0;
            while (std::count(used.begin(), used.end(), number) > 0) ++number;
            used.push_back(number);
            settings.deviceNumber = number;
            settings.uniqueId = newUniqueId();
            settings.name = focuser.friendlyName.empty() ? focuser.model + " " + serial : focuser.friendlyName;
            if (settings.name.size() > kMaxNameBytes) settings.name.resize(kMaxNameBytes);
            settings_.put(serial, settings);
            added = true;
        }
        serving.push_back(serial);
        log_("focuser " + serial + " (" + focuser.model + ") is device " + std::to_string(settings.deviceNumber));
        devices_.push_back(std::make_unique<FocuserDevice>(serial, settings, std::move(link)));
    }
    std::sort(devices_.begin(), devices_.end(),
              [](const auto& a, const auto& b) { return a->number() < b->number(); });
    if (added) {
        std::string error;
        if (!settings_.save(error)) log_(error);
    }
}

FocuserDevice* DeviceTable::find(std::uint32_t number) const {
    for (const auto& device : devices_)
        if (device->number() == number) return device.get();
    return nullptr;
}

bool DeviceTable::updateSettings(FocuserDevice& device, const FocuserSettings& settings, std::string& error) {
    error = checkSettings(settings);
    if (!error.empty()) return false;
    device.setSettings(settings);
    settings_.put(device.serialNumber(), device.settings());
    return settings_.save(error);
}

bool DeviceTable::saveSettings(std::string& error) {
    for (const auto& device : devices_) settings_.put(device->serialNumber(), device->settings());
    return settings_.save(error);
}

void DeviceTable::startSampling(std::chrono::milliseconds period) {
    sampler_ = std::thread([this, period] {
        std::unique_lock<std::mutex> lock(samplerMutex_);
        while (!stopping_) {
            lock.unlock();
            for (const auto& device : devices_) device->sample();
            lock.lock();
            samplerWake_.wait_for(lock, period, [this] { return stopping_; });
        }
    });
}

void DeviceTable::stopSampling() {
    {
        std::lock_guard<std::mutex> guard(samplerMutex_);
        stopping_ = true;
    }
    samplerWake_.notify_all();
    if (sampler_.joinable()) sampler_.join();
}

}  // namespace nbalpaca
