// Test fixture: the library's HID seam on the simulated bus, log lines
// captured through the internal sink, and an empty registry afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "NBFocuser.h"
#include "sim_bus.h"

namespace nbtest {

// Every line written since the fixture started.
std::vector<std::string> logLines();
void clearLog();
int countLines(const std::string& line);
bool logged(const std::string& line);

// The request frames a device received, each as code, length and payload.
using Bytes = std::vector<std::uint8_t>;
std::string hex(const Bytes& bytes);

struct ScanResult {
    int result = -1;
    std::vector<int> ids;
};

class SimFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    nbsim::SimBus& bus() { return nbsim::SimBus::instance(); }
    std::shared_ptr<nbsim::SimDevice> plug(const nbsim::SimIdentity& identity = {}, std::string path = {}) {
        return bus().plug(identity, std::move(path));
    }
    ScanResult scan();
    // Plugs one focuser (after any others) and scans; the id of the new focuser.
    int plugAndScan(const nbsim::SimIdentity& identity = {});
    // Runs f with the bus locked (device state is shared with the library).
    template <class F>
    auto locked(F&& f) {
        return bus().locked(std::forward<F>(f));
    }
    std::vector<Bytes> sent(const std::shared_ptr<nbsim::SimDevice>& device);
    void clearSent(const std::shared_ptr<nbsim::SimDevice>& device);
};

// One registered focuser, with the scan's requests and lines cleared.
class OneFocuser : public SimFixture {
protected:
    // Replaces any focuser registered before by a new one of this identity.
    void start(const nbsim::SimIdentity& identity = {});

    std::shared_ptr<nbsim::SimDevice> device;
    int id = -1;
};

// A record filled with one byte, to show what a call left alone.
template <class Record>
Record filled(std::uint8_t byte = 0xA5) {
    Record record;
    std::memset(&record, byte, sizeof record);
    return record;
}

template <class Record>
bool sameBytes(const Record& a, const Record& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Identities of the two model families.
nbsim::SimIdentity larkIdentity(std::uint32_t protocolVersion = 0x02000100);
nbsim::SimIdentity mainIdentity(std::uint32_t protocolVersion = 0x01000000);

}  // namespace nbtest
