/*
 * Puts the simulated bus and the log capture in place for each test and removes them afterwards.
 * Captured lines live in one list shared by all tests and guarded by a mutex. A scan serves two
 * ends: it registers plugged devices, and after a bus reset it drops the ones registered before.
 */
#include "sim_fixture.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/platform.h"

namespace nbtest {
namespace {

std::mutex logMutex;
std::vector<std::string>* lines = new std::vector<std::string>;  // outlives the unload's last line

void captureLine(const char* line) {
    std::lock_guard<std::mutex> guard(logMutex);
    lines->emplace_back(line);
}

}  // namespace

std::vector<std::string> logLines() {
    std::lock_guard<std::mutex> guard(logMutex);
    // Returns a copy made under the lock, so the caller can walk it while new lines are being
    // added.
    return *lines;
}

void clearLog() {
    std::lock_guard<std::mutex> guard(logMutex);
    lines->clear();
}

int countLines(const std::string& line) {
    std::lock_guard<std::mutex> guard(logMutex);
    // Compares whole lines; a line that merely contains the text doesn't count.
    return static_cast<int>(std::count(lines->begin(), lines->end(), line));
}

bool logged(const std::string& line) { return countLines(line) > 0; }

std::string hex(const Bytes& bytes) {
    std::string out;
    char buf[4];
    for (std::uint8_t b : bytes) {
        // The 4 bytes hold a space, two digits and the terminating zero. Bytes 0x0A and 0xFF give
        // "0A FF".
        std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", b);
        out += buf;
    }
    return out;
}

void SimFixture::SetUp() {
    bus().reset();
    bus().install();
    NBFocuserSetLogLevel(2);
    clearLog();
    nbf::platform::setLogSink(&captureLine);
}

void SimFixture::TearDown() {
    // The order matters: the bus is emptied first so that the scan finds nothing, and it stays
    // installed until the scan has let go of the old devices.
    bus().reset();
    int count = 0, ids[MAX_FOCUSERS];
    NBFocuserScan(&count, ids);  // destroys every focuser object
    nbf::platform::setLogSink(nullptr);
    bus().uninstall();
}

ScanResult SimFixture::scan() {
    ScanResult out;
    // If the call leaves count at -1, the max below turns it into an empty list.
    int count = -1, ids[MAX_FOCUSERS];
    out.result = NBFocuserScan(&count, ids);
    out.ids.assign(ids, ids + std::max(count, 0));
    return out;
}

int SimFixture::plugAndScan(const nbsim::SimIdentity& identity) {
    plug(identity);
    const ScanResult result = scan();
    if (result.ids.empty()) {
        ADD_FAILURE() << "the plugged focuser was not registered";
        return -1;
    }
    return result.ids.back();  // enumeration follows plug order
}

std::vector<Bytes> SimFixture::sent(const std::shared_ptr<nbsim::SimDevice>& device) {
    return locked([&] { return device->sentFrames(); });
}

void SimFixture::clearSent(const std::shared_ptr<nbsim::SimDevice>& device) {
    locked([&] { device->sentReports.clear(); });
}

void OneFocuser::start(const nbsim::SimIdentity& identity) {
    bus().reset();
    scan();  // forgets the earlier focuser
    device = plug(identity);
    // at(0) throws when the scan found nothing, so the test stops here instead of going on with a
    // stale id.
    id = scan().ids.at(0);
    clearSent(device);
    clearLog();
}

nbsim::SimIdentity larkIdentity(std::uint32_t protocolVersion) {
    nbsim::SimIdentity identity;
    identity.model = "NimboFocuserLark";
    identity.protocolVersion = protocolVersion;
    return identity;
}

nbsim::SimIdentity mainIdentity(std::uint32_t protocolVersion) {
    nbsim::SimIdentity identity;
    identity.model = "NimboFocuser";
    identity.protocolVersion = protocolVersion;
    return identity;
}

}  // namespace nbtest
