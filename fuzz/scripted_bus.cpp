#include "scripted_bus.h"

#include <cstdio>

#include "enumeration_list.h"
#include "sim_bus.h"

namespace nbfuzz {
namespace {

FuzzInput script;
int handles = 0;

constexpr int kMaxListed = 4;
constexpr std::uint8_t kOpenFailsOneIn = 16;

struct ScriptedDevice {
    int index;
};

// Each entry as hidapi builds it: a heap path, the right ids.
hid_device_info* enumerate(unsigned short vendorId, unsigned short productId) {
    const int listed = script.byte() % (kMaxListed + 1);
    hid_device_info* head = nullptr;
    hid_device_info** tail = &head;
    for (int i = 0; i < listed; ++i) {
        char path[32];
        std::snprintf(path, sizeof path, "/dev/hidraw-fuzz%d", i);
        nbsim::appendEnumerationEntry(tail, path, vendorId, productId);
    }
    return head;
}

hid_device* openPath(const char*) {
    if (script.empty() || script.byte() % kOpenFailsOneIn == 0) return nullptr;
    ++handles;
    return reinterpret_cast<hid_device*>(new ScriptedDevice{handles});
}

// Mostly the whole report; sometimes 0 or -1.
int write(hid_device*, const unsigned char*, size_t length) {
    if (script.empty()) return -1;
    switch (script.byte() % 16) {
        case 0: return -1;
        case 1: return 0;
        default: return static_cast<int>(length);
    }
}

// 0 (nothing), -1 (error) or a report of 1 to 64 bytes, all from the input.
int readTimeout(hid_device*, unsigned char* data, size_t length, int) {
    if (script.empty()) return 0;
    switch (script.byte() % 4) {
        case 0: return 0;
        case 1: return -1;
        default: break;
    }
    std::size_t size = static_cast<std::size_t>(script.byte() % 64) + 1;
    if (size > length) size = length;
    script.bytes(data, size);
    return static_cast<int>(size);
}

void close(hid_device* device) {
    delete reinterpret_cast<ScriptedDevice*>(device);
    --handles;
}

// The simulator's private lock: a fuzz run never takes a machine-wide one.
nbf::platform::LockHandle openLock(const char* path) { return nbsim::SimBus::instance().openLock(path); }

const nbf::HidBackend kScripted = {
    enumerate, nbsim::freeEnumerationList, openPath, write, readTimeout, close, openLock,
};

}  // namespace

const nbf::HidBackend& scriptedBus() { return kScripted; }

FuzzInput& scriptBus(const std::uint8_t* data, std::size_t size) {
    script = FuzzInput(data, size);
    return script;
}

void silenceBus() { script = FuzzInput(); }

int openHandles() { return handles; }

}  // namespace nbfuzz
