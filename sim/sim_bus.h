// The simulated USB bus: plugged focusers, their HID reports, fault switches
// and simulated time, served to the library through its HID seam. Only tests,
// tools and benchmarks link it; the shipped library never contains it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <hidapi.h>

#include "device/report_frame.h"
#include "platform/platform.h"
#include "sim_focuser.h"
#include "usb_frame_clock.h"

namespace nbsim {

using Report = std::array<std::uint8_t, nbf::kReportSize>;

// Switches a test sets to make a device misbehave. All apply to every
// exchange until cleared, unless said otherwise.
struct SimFaults {
    bool silent = false;                       // never answers
    std::uint64_t silentFromMs = 0;            // and never answers in [silentFromMs, silentUntilMs) of bus time
    std::uint64_t silentUntilMs = 0;
    bool failOpen = false;                     // hid_open_path fails
    bool failWrite = false;                    // hid_write returns -1
    bool failLockOpen = false;                 // the device's cross-process lock cannot be opened
    std::optional<std::uint8_t> replyCode;     // answers with this code instead
    std::optional<std::uint8_t> replyLength;   // answers with this payload length instead
    std::map<std::uint8_t, std::uint8_t> commandStatus;  // command code -> status byte it answers with
    std::uint64_t replyDelayMs = 0;            // reply becomes readable this long after the request (simulated time)
    unsigned readStallRealMs = 0;              // each read of a reply takes this long in real time
    // Last word on each reply: may change it, or return nothing to drop it.
    std::function<std::optional<Frame>(const Frame& request, std::optional<Frame> reply)> filter;
};

// One output report as the host wrote it.
struct SentReport {
    Report bytes{};          // the first kReportSize bytes written, zeros after a shorter write
    std::size_t length = 0;  // the length the host passed to hid_write

    std::uint8_t operator[](std::size_t i) const { return bytes[i]; }
};

// Requests a device received, by kind, counted whether or not they are
// recorded: a front end shows them without keeping every report.
struct TrafficCounts {
    std::uint64_t all = 0;
    std::uint64_t status = 0;  // status reads of either generation
    std::uint64_t motion = 0;  // moves, stops, syncs and zero settings
};

// One plugged (or unplugged) device: a path, its firmware and its reports.
class SimDevice {
public:
    SimDevice(std::string path, const SimIdentity& identity);

    const std::string path;
    unsigned short vendorId;
    unsigned short productId;
    bool listedForAnyIds = false;  // enumerated whatever ids are asked for
    SimFocuser firmware;
    SimFaults faults;
    int enumerationCopies = 1;  // hidapi lists a device once per top-level collection
    bool plugged = true;
    unsigned plugCount = 0;  // replugs so far
    int openHandles = 0;
    bool recordReports = true;
    std::vector<SentReport> sentReports;  // every output report the host wrote, while recordReports
    TrafficCounts traffic;
    std::deque<std::pair<std::uint64_t, Report>> input;  // (readable at, report without id)

    // The request frames of sentReports, for comparisons.
    std::vector<std::vector<std::uint8_t>> sentFrames() const;
};

class SimBus {
public:
    static SimBus& instance();

    // Points the library's HID seam at this bus / back at hidapi. Only while
    // no focuser is registered.
    void install();
    void uninstall();

    // Unplugs and forgets every device; simulated time back to 0, manual.
    void reset();

    std::shared_ptr<SimDevice> plug(const SimIdentity& identity = {}, std::string path = {});
    void unplug(const std::shared_ptr<SimDevice>& device);
    // Plugs an unplugged device back in, its firmware state as it was.
    void replug(const std::shared_ptr<SimDevice>& device);
    // An enumeration entry with no device behind it (it cannot be opened),
    // listed with the given ids whatever the library asks for.
    void addPhantom(std::string path, unsigned short vendorId, unsigned short productId);

    // Queues an input report that the host has not asked for yet.
    void queueInput(const std::shared_ptr<SimDevice>& device, const Frame& frame);

    // Simulated time. Manual by default: it moves only when advanced, and a
    // read that times out moves it by its time-out instead of waiting.
    // Real time follows the steady clock and read time-outs really wait.
    std::uint64_t nowMs();
    void advanceMs(std::uint64_t ms);
    void useRealTime(bool realTime);

    // USB full-speed timing (usb_frame_clock.h), for benchmarks: every report
    // written or read waits, in real time, for the end of its 1 ms frame. A
    // report already queued is in flight, so a read waits for its frame
    // whatever its time-out. Replies still come at once in simulated time.
    void useUsbFrameTiming(bool on);

    // The devices' cross-process locks are files named after their paths in
    // a directory private to this bus: a simulated focuser never waits for a
    // real one, nor for another program's simulation. Made (mode 0700) on
    // first use and removed at exit by the process that made it; a process
    // forked after that shares it with its parent, so several processes can
    // contend for one simulated focuser. A harness may name its own
    // directory instead (empty: back to a private one), which is then its to
    // remove.
    std::string lockDirectory();
    void setLockDirectory(std::string directory);
    // The lock file of the device at devicePath.
    std::string lockPath(const std::string& devicePath);

    // Runs f with the bus locked, for reading or changing device state.
    template <class F>
    auto locked(F&& f) {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        return f();
    }

    // The HID seam's functions.
    hid_device_info* enumerate(unsigned short vendorId, unsigned short productId);
    void freeEnumeration(hid_device_info* devices);
    hid_device* openPath(const char* path);
    int write(hid_device* handle, const unsigned char* data, size_t length);
    int readTimeout(hid_device* handle, unsigned char* data, size_t length, int milliseconds);
    void close(hid_device* handle);
    nbf::platform::LockHandle openLock(const char* path);

private:
    SimBus() = default;
    std::uint64_t nowLocked() const;

    std::recursive_mutex mutex_;
    std::vector<std::shared_ptr<SimDevice>> devices_;
    std::uint64_t manualNowMs_ = 0;
    bool realTime_ = false;
    std::uint64_t realEpochMs_ = 0;
    int nextPath_ = 0;
    bool usbFrameTiming_ = false;
    UsbFrameClock usbFrames_;
    std::string lockDirectory_;
};

// The vendor and product id the library looks for.
unsigned short focuserVendorId();
unsigned short focuserProductId();

}  // namespace nbsim
