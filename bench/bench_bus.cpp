/*
 * Connects the library to the simulated bus through a table of functions that each hold a
 * TransportCall while the simulator works. A benchmark calls freshBus first, since it resets the
 * bus, then plugQuiet, then scanIds to get the ids the library gave. RawExchange goes through the
 * same table without the library, so its figures can be set against the library's.
 */
#include "bench_bus.h"

#include <cstring>

#include "NBFocuser.h"
#include "alloc_counter.h"
#include "platform/platform.h"

namespace nbbench {
namespace {

using nbsim::SimBus;

const nbf::HidBackend kTransport = {
    [](unsigned short v, unsigned short p) {
        TransportCall mark;
        return SimBus::instance().enumerate(v, p);
    },
    [](hid_device_info* d) {
        TransportCall mark;
        SimBus::instance().freeEnumeration(d);
    },
    [](const char* path) {
        TransportCall mark;
        return SimBus::instance().openPath(path);
    },
    [](hid_device* h, const unsigned char* d, size_t n) {
        TransportCall mark;
        return SimBus::instance().write(h, d, n);
    },
    [](hid_device* h, unsigned char* d, size_t n, int ms) {
        TransportCall mark;
        return SimBus::instance().readTimeout(h, d, n, ms);
    },
    [](hid_device* h) {
        TransportCall mark;
        SimBus::instance().close(h);
    },
    [](const char* path) {
        TransportCall mark;
        return SimBus::instance().openLock(path);
    },
};

std::uint64_t lines = 0;

void nullSink(const char*) { ++lines; }

}  // namespace

const nbf::HidBackend& benchTransport() { return kTransport; }

void freshBus() {
    SimBus::instance().reset();
    // The table must be in place before the scan at the end, which reaches the bus through it and
    // so finds it empty.
    nbf::setHidBackend(&kTransport);
    nbf::platform::setLogSink(&nullSink);
    NBFocuserSetLogLevel(2);
    scanIds();  // nothing is plugged: every focuser object goes
}

std::shared_ptr<nbsim::SimDevice> plugQuiet(const nbsim::SimIdentity& identity) {
    auto device = SimBus::instance().plug(identity);
    // The flag is changed under the bus's own lock, as the device is already plugged.
    SimBus::instance().locked([&] { device->recordReports = false; });
    return device;
}

std::vector<int> scanIds() {
    int count = 0, ids[MAX_FOCUSERS];
    if (NBFocuserScan(&count, ids) != NB_SUCCESS) return {};
    return std::vector<int>(ids, ids + count);
}

std::uint64_t linesLogged() { return lines; }

RawExchange::RawExchange(const std::shared_ptr<nbsim::SimDevice>& device)
    : handle_(kTransport.openPath(device->path.c_str())) {}

RawExchange::RawExchange(const std::shared_ptr<nbsim::SimDevice>& device, const nbf::Frame& request)
    : RawExchange(device) {
    load(request);
}

void RawExchange::load(const nbf::Frame& request) noexcept {
    report_[kCodeOffset] = request.code;
    report_[kLengthOffset] = request.length;
    std::memcpy(report_ + kPayloadOffset, request.data(), request.length);
}

RawExchange::~RawExchange() {
    if (handle_) kTransport.close(handle_);
}

int RawExchange::run(int timeoutMs) noexcept {
    if (!handle_) return -1;
    // With a timeout of 0 the loop ends at the first read that finds nothing. Without it, a report
    // left from before would be taken for the reply to this request.
    while (kTransport.readTimeout(handle_, input_, sizeof input_, 0) > 0) {
    }
    if (kTransport.write(handle_, report_, sizeof report_) <= 0) return -1;
    return kTransport.readTimeout(handle_, input_, sizeof input_, timeoutMs);
}

}  // namespace nbbench
