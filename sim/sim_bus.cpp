/*
 * Stands in for the HID backend with devices that live in memory. kSimBackend forwards the
 * library's calls to the single SimBus: write passes a request to the simulated firmware and
 * queues the reply with the time it falls due, and readTimeout hands it over once the bus clock
 * gets there. That clock is either moved by hand or follows real time. One recursive mutex guards
 * the bus and its devices, and is released wherever a call really sleeps.
 */
#include "sim_bus.h"

#include "commands/catalogue.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "device/hid_backend.h"
#include "enumeration_list.h"
#include "lock_directory.h"
#include "registry/usb_ids.h"

namespace nbsim {
namespace {

// What the library holds as a hid_device. The shared pointer keeps the device alive after the bus
// has dropped it, so calls on a stale handle can still look at it and fail.
struct SimHandle {
    std::shared_ptr<SimDevice> device;
    unsigned plugCount;  // a handle opened before an unplug stays dead after a replug, as on hidraw
};

bool usable(const SimHandle* handle) { return handle->device->plugged && handle->plugCount == handle->device->plugCount; }

// The hid_device pointer is only a disguise for the SimHandle made in openPath; it must not reach
// the real hidapi.
SimHandle* handleOf(hid_device* device) { return reinterpret_cast<SimHandle*>(device); }

std::uint64_t steadyMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void sleepRealMs(unsigned ms) {
    if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// An input report starts with the code, then the length, then the payload at byte 2. Output
// reports carry a report id in front, so their fields sit one byte later.
Report toInputReport(const Frame& frame) {
    Report report{};
    report[0] = frame.code;
    report[1] = frame.length;
    std::memcpy(report.data() + 2, frame.data(), frame.payload.size());
    return report;
}

const nbf::HidBackend kSimBackend = {
    [](unsigned short v, unsigned short p) { return SimBus::instance().enumerate(v, p); },
    [](hid_device_info* d) { SimBus::instance().freeEnumeration(d); },
    [](const char* path) { return SimBus::instance().openPath(path); },
    [](hid_device* h, const unsigned char* d, size_t n) { return SimBus::instance().write(h, d, n); },
    [](hid_device* h, unsigned char* d, size_t n, int ms) { return SimBus::instance().readTimeout(h, d, n, ms); },
    [](hid_device* h) { SimBus::instance().close(h); },
    [](const char* path) { return SimBus::instance().openLock(path); },
};

// The file name of a path's lock: '/' and '%' escaped, so distinct paths
// never share a lock; a name too long for the file system is hashed instead
// (a collision would only make two devices take turns).
std::string lockFileName(const char* path) {
    // "/dev/hidraw0" becomes "%2Fdev%2Fhidraw0".
    std::string name;
    for (const char* c = path; *c; ++c) {
        if (*c == '/')
            name += "%2F";
        else if (*c == '%')
            name += "%25";
        else
            name += *c;
    }
    if (name.size() > 255) name = "hashed-" + std::to_string(std::hash<std::string>{}(path));
    return name;
}

// hidraw hands over the 64-byte report without its id.
constexpr int kInputReportSize = static_cast<int>(nbf::kFrameSize);

}  // namespace

unsigned short focuserVendorId() { return nbf::kVendorId; }
unsigned short focuserProductId() { return nbf::kProductId; }

SimDevice::SimDevice(std::string devicePath, const SimIdentity& identity)
    : path(std::move(devicePath)), vendorId(focuserVendorId()), productId(focuserProductId()), firmware(identity) {}

std::vector<std::vector<std::uint8_t>> SimDevice::sentFrames() const {
    std::vector<std::vector<std::uint8_t>> frames;
    for (const SentReport& report : sentReports) {
        // The length byte is whatever the sender wrote, so it is capped before use. Skipping the
        // report id at byte 0, a length of 3 copies bytes 1 to 5: code, length and three payload
        // bytes.
        const std::size_t length = std::min<std::size_t>(report[2], nbf::kMaxPayload);
        frames.emplace_back(report.bytes.begin() + 1, report.bytes.begin() + 3 + length);
    }
    return frames;
}

SimBus& SimBus::instance() {
    static SimBus* bus = new SimBus;  // outlives every static destructor that may still log or scan
    return *bus;
}

void SimBus::install() { nbf::setHidBackend(&kSimBackend); }
void SimBus::uninstall() { nbf::setHidBackend(nullptr); }

// Clears the devices, the clock and the USB timing; the lock directory and the installed backend
// stay as they are.
void SimBus::reset() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Marked first because open handles still share these devices: their next read or write then
    // fails.
    for (auto& device : devices_) device->plugged = false;
    devices_.clear();
    manualNowMs_ = 0;
    realTime_ = false;
    nextPath_ = 0;
    usbFrameTiming_ = false;
}

std::shared_ptr<SimDevice> SimBus::plug(const SimIdentity& identity, std::string path) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (path.empty()) path = "/dev/hidraw-sim" + std::to_string(nextPath_++);
    auto device = std::make_shared<SimDevice>(std::move(path), identity);
    devices_.push_back(device);
    return device;
}

// Takes the device off the bus but does not destroy it; the caller's pointer can be given to
// replug later.
void SimBus::unplug(const std::shared_ptr<SimDevice>& device) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    device->plugged = false;
    for (auto it = devices_.begin(); it != devices_.end(); ++it)
        if (*it == device) {
            devices_.erase(it);
            break;
        }
}

void SimBus::replug(const std::shared_ptr<SimDevice>& device) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // A device that is still plugged in would otherwise be listed twice.
    if (device->plugged) return;
    device->plugged = true;
    // The new count is what makes handles from before the unplug unusable, and replies still
    // queued for them are dropped.
    ++device->plugCount;
    device->input.clear();
    devices_.push_back(device);
}

// A device that shows up in enumerations for any ids but cannot be opened.
void SimBus::addPhantom(std::string path, unsigned short vendorId, unsigned short productId) {
    auto device = plug({}, std::move(path));
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    device->vendorId = vendorId;
    device->productId = productId;
    device->listedForAnyIds = true;
    device->faults.failOpen = true;
}

void SimBus::queueInput(const std::shared_ptr<SimDevice>& device, const Frame& frame) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Due at once, but behind what is queued already: readTimeout looks only at the front, so an
    // earlier report with a delay holds this one back.
    device->input.emplace_back(nowLocked(), toInputReport(frame));
}

// The caller holds the mutex. Real time counts from realEpochMs_, manual time is just the stored
// number.
std::uint64_t SimBus::nowLocked() const { return realTime_ ? steadyMs() - realEpochMs_ : manualNowMs_; }

std::uint64_t SimBus::nowMs() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return nowLocked();
}

void SimBus::advanceMs(std::uint64_t ms) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Moving the epoch back moves real time forward: at steady time 5000 with epoch 1000 it is
    // 4000, and advancing by 300 makes the epoch 700 and the time 4300.
    if (realTime_)
        realEpochMs_ -= ms;
    else
        manualNowMs_ += ms;
}

void SimBus::useRealTime(bool realTime) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (realTime == realTime_) return;
    // Read before the mode changes, so that the clock goes on without a jump: manual time 500 at
    // steady time 9000 gives epoch 8500, and so 500 again.
    const std::uint64_t now = nowLocked();
    realTime_ = realTime;
    if (realTime)
        realEpochMs_ = steadyMs() - now;
    else
        manualNowMs_ = now;
}

void SimBus::useUsbFrameTiming(bool on) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    usbFrameTiming_ = on;
    if (on) usbFrames_.start(monotonicNs());
}

hid_device_info* SimBus::enumerate(unsigned short vendorId, unsigned short productId) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    hid_device_info* head = nullptr;
    hid_device_info** tail = &head;
    for (const auto& device : devices_) {
        // An id of 0 matches any device, as in hidapi.
        const bool matches = (vendorId == 0 || vendorId == device->vendorId) &&
                             (productId == 0 || productId == device->productId);
        if (!matches && !device->listedForAnyIds) continue;
        // More than one copy lists the same path repeatedly; 0 hides the device from enumeration
        // while openPath still finds it.
        for (int copy = 0; copy < device->enumerationCopies; ++copy)
            appendEnumerationEntry(tail, device->path.c_str(), device->vendorId, device->productId)
                .interface_number = -1;
    }
    return head;
}

void SimBus::freeEnumeration(hid_device_info* devices) { freeEnumerationList(devices); }

hid_device* SimBus::openPath(const char* path) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    for (const auto& device : devices_) {
        if (!device->plugged || device->path != path) continue;
        if (device->faults.failOpen) return nullptr;
        ++device->openHandles;
        // The handle remembers the plug count of this moment. It belongs to the caller until close
        // deletes it.
        return reinterpret_cast<hid_device*>(new SimHandle{device, device->plugCount});
    }
    return nullptr;
}

namespace {

// Status and motion requests are counted in all as well; other codes only there.
void countRequest(TrafficCounts& traffic, std::uint8_t code) {
    using namespace nbf;
    ++traffic.all;
    if (code == CMD_GET_STATUS_V1 || code == CMD_GET_STATUS_V2) ++traffic.status;
    if (code == CMD_MOVE || code == CMD_MOVE_TO || code == CMD_STOP_MOVE || code == CMD_SYNC_POSITION ||
        code == CMD_SET_ZERO_POSITION)
        ++traffic.motion;
}

}  // namespace

int SimBus::write(hid_device* handle, const unsigned char* data, size_t length) {
    const SimHandle* simHandle = handleOf(handle);
    const std::shared_ptr<SimDevice>& device = simHandle->device;
    std::unique_lock<std::recursive_mutex> guard(mutex_);
    // Report id, code and length are the least a request needs. Writes refused here are neither
    // recorded nor counted.
    if (!usable(simHandle) || device->faults.failWrite || length < 3) return -1;
    Report sent{};
    // A short report is padded with zeros and a long one cut; sentReports keeps the length that
    // was given.
    std::memcpy(sent.data(), data, std::min(length, sent.size()));
    if (device->recordReports) device->sentReports.push_back({sent, length});
    countRequest(device->traffic, sent[1]);

    Frame request = Frame::make(sent[1], sent[2]);
    std::memcpy(request.data(), sent.data() + 3, request.payload.size());

    const SimFaults& faults = device->faults;
    const std::uint64_t now = nowLocked();
    std::optional<Frame> reply;
    // The window includes its start and excludes its end: from 100 until 300, a request at 299
    // gets no reply and one at 300 does. While silent, the firmware is not asked, so the request
    // does not change its state.
    if (!faults.silent && !(now >= faults.silentFromMs && now < faults.silentUntilMs)) {
        // A forced status stands for the firmware's own answer: a refused
        // command changes nothing.
        auto forced = faults.commandStatus.find(request.code);
        if (forced != faults.commandStatus.end())
            reply = statusReply(request.code, forced->second);
        else
            reply = device->firmware.answer(request, now);
        if (reply && faults.replyCode) reply->code = *faults.replyCode;
        if (reply && faults.replyLength) reply->length = *faults.replyLength;
        // The filter runs last and sees the reply with the overrides applied. It has the final say
        // and may supply a reply where there was none, or drop one.
        if (faults.filter) reply = faults.filter(request, reply);
    }
    if (reply) device->input.emplace_back(now + faults.replyDelayMs, toInputReport(*reply));
    if (usbFrameTiming_) {
        // The deadline is taken under the lock, but the sleep happens after releasing it, so that
        // other threads can use the bus meanwhile.
        const std::int64_t sentAt = usbFrames_.sendOutDeadlineNs(monotonicNs());
        guard.unlock();
        sleepUntilNs(sentAt);
    }
    return static_cast<int>(length);
}

int SimBus::readTimeout(hid_device* handle, unsigned char* data, size_t length, int milliseconds) {
    const SimHandle* simHandle = handleOf(handle);
    const std::shared_ptr<SimDevice>& device = simHandle->device;
    std::unique_lock<std::recursive_mutex> guard(mutex_);
    // A negative time-out counts as 0 here, whereas hidapi would block.
    const std::uint64_t deadline = nowLocked() + static_cast<std::uint64_t>(milliseconds < 0 ? 0 : milliseconds);
    for (;;) {
        // Checked on every pass, since another thread may unplug the device while this one sleeps.
        if (!usable(simHandle)) return -1;
        const std::uint64_t now = nowLocked();
        if (!device->input.empty() && device->input.front().first <= now) break;
        // Comes after the look at the queue, so a report due exactly at the deadline is still
        // delivered and a time-out of 0 works as a poll.
        if (now >= deadline) return 0;
        // No real waiting with the manual clock. With a deadline of 200, a reply due at 130 sets
        // the clock to 130 and the next pass delivers it; one due at 260 sets it to 200 and the
        // read times out.
        if (!realTime_) {
            // Jump to the reply, or to the end of the time-out, at once.
            if (!device->input.empty() && device->input.front().first <= deadline)
                manualNowMs_ = device->input.front().first;
            else {
                manualNowMs_ = deadline;
                return 0;
            }
        } else {
            // Unlocked while sleeping so that others can write, queue or unplug. This frees the
            // mutex only if the thread holds it once, so do not call this with the bus locked.
            guard.unlock();
            sleepRealMs(1);
            guard.lock();
        }
    }
    // Copied and removed before the lock is released, so no second reader gets the same report.
    const Report report = device->input.front().second;
    device->input.pop_front();
    // Stalls the calling thread in real time; the manual clock does not move.
    const unsigned stall = device->faults.readStallRealMs;
    const std::int64_t receivedAt = usbFrameTiming_ ? usbFrames_.receiveInDeadlineNs(monotonicNs()) : 0;
    guard.unlock();
    if (receivedAt) sleepUntilNs(receivedAt);
    sleepRealMs(stall);
    // A smaller buffer gets the start of the report, and the rest is lost.
    const size_t n = std::min<size_t>(length, kInputReportSize);
    std::memcpy(data, report.data(), n);
    return static_cast<int>(n);
}

std::string SimBus::lockDirectory() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return lockDirectory_.empty() ? privateDirectory() : lockDirectory_;
}

void SimBus::setLockDirectory(std::string directory) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    lockDirectory_ = std::move(directory);
}

std::string SimBus::lockPath(const std::string& devicePath) {
    const std::string directory = lockDirectory();
    return directory.empty() ? std::string() : directory + "/" + lockFileName(devicePath.c_str());
}

nbf::platform::LockHandle SimBus::openLock(const char* path) {
    // Held through lockPath, which locks again in lockDirectory; this nesting is why the mutex is
    // recursive.
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    for (const auto& device : devices_)
        if (device->path == path && device->faults.failLockOpen) return nbf::platform::kNoLock;
    const std::string file = lockPath(path);
    if (file.empty()) return nbf::platform::kNoLock;
    return openLockFile(file);
}

void SimBus::close(hid_device* handle) {
    SimHandle* simHandle = handleOf(handle);
    {
        // Works after an unplug too, as the handle keeps the device alive. The lock ends with this
        // block, before the delete that may destroy the device with its last reference.
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        --simHandle->device->openHandles;
    }
    delete simHandle;
}

}  // namespace nbsim
