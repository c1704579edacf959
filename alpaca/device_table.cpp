#include "device_table.h"

#include <algorithm>
#include <set>

#include "text_rule.h"

namespace nbalpaca {

DeviceTable::DeviceTable(SettingsFile& settings, Log log, std::chrono::milliseconds rescanPeriod)
    : settings_(settings), log_(std::move(log)), rescanPeriod_(rescanPeriod) {}

// The sampler thread uses this object, so it must have ended before the members go.
DeviceTable::~DeviceTable() { stopSampling(); }

void DeviceTable::setDeviceTree(std::optional<nbclient::DeviceTree> tree) {
    std::lock_guard<std::mutex> attaching(attachMutex_);
    tree_ = std::move(tree);
}

void DeviceTable::attachAll() {
    std::lock_guard<std::mutex> attaching(attachMutex_);
    const std::vector<nbclient::FocuserIdentity> found = nbclient::scanFocusers();
    // Said when it changes, not at every scan of a server that runs for days.
    if (std::vector<std::string> nodes = nbclient::unopenableFocusers(tree_); nodes != unopenable_) {
        if (!nodes.empty()) log_(nbclient::unopenableMessage(nodes, "nbfocuser-alpaca(1)"));
        unopenable_ = std::move(nodes);
    }
    std::vector<std::string> serving;
    std::vector<std::uint32_t> used = settings_.usedNumbers();
    for (FocuserDevice* device : all()) {
        serving.push_back(device->serialNumber());
        used.push_back(device->number());
    }
    bool added = false;
    for (const nbclient::FocuserIdentity& focuser : found) {
        const std::string& serial = focuser.serialNumber;
        if (std::count(serving.begin(), serving.end(), serial) > 0) continue;
        // Without a serial number of its own a focuser cannot be found again
        // after an unplug, nor keep its device number.
        if (const std::string why = nbclient::unfollowableReason(found, focuser.index); !why.empty()) {
            report("focuser " + std::to_string(focuser.index) + " (" + nbclient::escapeText(focuser.model) +
                   ") is not served: " + why);
            serving.push_back(serial);
            continue;
        }
        // Adopted from this scan: attaching by text would scan again per
        // focuser, and would read a serial number of one or two digits as
        // a scan index.
        auto link = std::make_unique<nbclient::FocuserLink>(rescanPeriod_);
        link->adopt(focuser);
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
            // The focuser's own text may hold anything (another program
            // wrote it): stored escaped, so that it reads back next start.
            const std::string& own = focuser.friendlyName.empty() ? focuser.model + " " + serial : focuser.friendlyName;
            settings.name = nbclient::cutText(nbclient::storableText(own), kMaxNameBytes);
            settings_.put(serial, settings);
            added = true;
        }
        serving.push_back(serial);
        log_("focuser " + nbclient::escapeText(serial) + " (" + nbclient::escapeText(focuser.model) + ") is device " +
             std::to_string(settings.deviceNumber));
        auto device = std::make_unique<FocuserDevice>(serial, settings, std::move(link));
        std::unique_lock<std::shared_mutex> guard(devicesMutex_);
        devices_.push_back(std::move(device));
        std::sort(devices_.begin(), devices_.end(),
                  [](const auto& a, const auto& b) { return a->number() < b->number(); });
    }
    if (added) {
        std::string error;
        if (!settings_.save(error)) log_(error);
    }
}

// Once each: the scan repeats every few seconds.
void DeviceTable::report(const std::string& line) {
    if (reported_.insert(line).second) log_(line);
}

FocuserDevice* DeviceTable::find(std::uint32_t number) const {
    std::shared_lock<std::shared_mutex> guard(devicesMutex_);
    for (const auto& device : devices_)
        if (device->number() == number) return device.get();
    return nullptr;
}

std::vector<FocuserDevice*> DeviceTable::all() const {
    std::shared_lock<std::shared_mutex> guard(devicesMutex_);
    std::vector<FocuserDevice*> list;
    for (const auto& device : devices_) list.push_back(device.get());
    return list;
}

bool DeviceTable::updateSettings(FocuserDevice& device, const FocuserSettings& settings, std::string& error) {
    error = checkSettings(settings);
    if (!error.empty()) return false;
    const FocuserSettings before = device.settings();
    device.setSettings(settings);
    settings_.put(device.serialNumber(), device.settings());
    if (settings_.save(error)) return true;
    // Not kept: a change that is not on disk would be lost at a crash, or
    // written unasked at the end.
    device.setSettings(before);
    settings_.put(device.serialNumber(), before);
    error = "the change is not kept, since the settings cannot be stored: " + error;
    return false;
}

bool DeviceTable::saveSettings(std::string& error) {
    for (FocuserDevice* device : all()) settings_.put(device->serialNumber(), device->settings());
    return settings_.save(error);
}

void DeviceTable::startSampling(std::chrono::milliseconds period, std::chrono::milliseconds scanPeriod) {
    sampler_ = std::thread([this, period, scanPeriod] {
        auto nextScan = std::chrono::steady_clock::now() + scanPeriod;
        std::unique_lock<std::mutex> lock(samplerMutex_);
        while (!stopping_) {
            // Sampling and scanning run without the lock, so stopSampling() can set the flag
            // meanwhile; the loop takes it again before it looks at stopping_.
            lock.unlock();
            for (FocuserDevice* device : all()) device->sample();
            if (std::chrono::steady_clock::now() >= nextScan) {
                attachAll();
                nextScan = std::chrono::steady_clock::now() + scanPeriod;
            }
            lock.lock();
            samplerWake_.wait_for(lock, period, [this] { return stopping_; });
        }
    });
}

void DeviceTable::stopSampling() {
    {
        std::lock_guard<std::mutex> guard(samplerMutex_);
        // Set under the mutex, so the change cannot fall between the sampler's test and its wait,
        // where the notification would be lost.
        stopping_ = true;
    }
    samplerWake_.notify_all();
    if (sampler_.joinable()) sampler_.join();
}

}  // namespace nbalpaca
