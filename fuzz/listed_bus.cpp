/*
 * Plays a HID bus from a list of entries, so that a scan meets the devices the fuzz input
 * describes. A driver decodes an enumeration from the input, puts it on the bus and then calls the
 * library, which comes back through the backend table. The current list and the count of open
 * handles are shared by all of these functions. A handle remembers its path and looks the device
 * up again for each exchange, so a new list changes the behaviour of handles already open.
 */
#include "listed_bus.h"

#include <cstring>
#include <memory>
#include <optional>

#include "enumeration_list.h"
#include "sim_bus.h"
#include "sim_focuser.h"

namespace nbfuzz {
namespace {

constexpr std::uint8_t kMaxEntries = 48;     // past the registry's 32
// The range straddles the 256-byte limit: a choice byte of 56 gives 248 + 7 = 255 bytes, 64 gives
// 256.
constexpr std::size_t kLongPathBase = 248;   // long paths: 248 to 279 bytes
constexpr std::uint8_t kShortPathChoices = 8;  // few names, so duplicates are common

std::vector<ListedEntry> listed;
int handles = 0;

struct ListedHandle {
    std::string path;
    // The answer to the last write, held until a read collects it; a further answered write
    // replaces it.
    std::optional<nbf::Frame> pending;
    std::unique_ptr<nbsim::SimFocuser> firmware;
};

// How the device at path behaves now; null when nothing of the focuser's
// product is listed there.
const ListedEntry* deviceAt(const std::string& path) {
    for (const ListedEntry& entry : listed)
        if (entry.hasPath && !entry.otherProduct && entry.path == path) return &entry;
    return nullptr;
}

bool reachable(const ListedEntry* device) { return device && !device->vanished; }

nbsim::SimIdentity identityOf(const ListedEntry& entry) {
    nbsim::SimIdentity identity;
    identity.model = entry.lark ? "NimboFocuserLark" : "NimboFocuser";
    return identity;
}

hid_device_info* enumerate(unsigned short vendorId, unsigned short productId) {
    hid_device_info* head = nullptr;
    hid_device_info** tail = &head;
    // Vanished entries are listed too, since only the open may reveal that they are gone. The XOR
    // changes two bits, so another product's vendor id can never equal the one asked for.
    for (const ListedEntry& entry : listed)
        nbsim::appendEnumerationEntry(tail, entry.hasPath ? entry.path.c_str() : nullptr,
                                      entry.otherProduct ? static_cast<unsigned short>(vendorId ^ 0x0101) : vendorId,
                                      productId);
    return head;
}

hid_device* openPath(const char* path) {
    const ListedEntry* device = deviceAt(path);
    if (!reachable(device)) return nullptr;
    ++handles;
    auto* handle = new ListedHandle{path, std::nullopt, std::make_unique<nbsim::SimFocuser>(identityOf(*device))};
    return reinterpret_cast<hid_device*>(handle);
}

int write(hid_device* device, const unsigned char* data, size_t length) {
    auto* handle = reinterpret_cast<ListedHandle*>(device);
    const ListedEntry* state = deviceAt(handle->path);
    if (!reachable(state) || length < nbf::kReportSize) return -1;
    // A silent device takes the whole report but queues nothing, so the failure shows only as a
    // read that returns 0.
    if (state->silent) return static_cast<int>(length);
    // Byte 0 is the HID report number, so code, length and payload start at byte 1; the reply in
    // readTimeout carries no such byte and starts with its code.
    nbf::Frame request = nbf::Frame::make(data[1], data[2]);
    std::memcpy(request.data(), data + 3, nbf::kMaxPayload);
    handle->pending = handle->firmware->answer(request, 0);
    return static_cast<int>(length);
}

int readTimeout(hid_device* device, unsigned char* data, size_t length, int) {
    auto* handle = reinterpret_cast<ListedHandle*>(device);
    if (!reachable(deviceAt(handle->path))) return -1;
    // Returns at once whatever the timeout, so unanswered queries cost a run no waiting.
    if (!handle->pending || length < nbf::kFrameSize) return 0;
    data[0] = handle->pending->code;
    data[1] = handle->pending->length;
    std::memcpy(data + 2, handle->pending->data(), nbf::kMaxPayload);
    handle->pending.reset();
    return static_cast<int>(nbf::kFrameSize);
}

void close(hid_device* device) {
    delete reinterpret_cast<ListedHandle*>(device);
    --handles;
}

// The simulator's private lock: a fuzz run never takes a machine-wide one.
nbf::platform::LockHandle openLock(const char* path) { return nbsim::SimBus::instance().openLock(path); }

// The initialisers are positional and must keep the member order of HidBackend.
const nbf::HidBackend kListed = {
    enumerate, nbsim::freeEnumerationList, openPath, write, readTimeout, close, openLock,
};

}  // namespace

std::vector<ListedEntry> readEnumeration(FuzzInput& input) {
    // One byte gives 0 to 48 entries, then each entry takes two. Flags 0x13 with choice 10 make a
    // silent device at /dev/hidraw2. Exhausted input reads as zeros, which leaves the remaining
    // entries as answering devices at /dev/hidraw0.
    std::vector<ListedEntry> entries(input.byte() % (kMaxEntries + 1));
    for (ListedEntry& entry : entries) {
        const std::uint8_t flags = input.byte();
        const std::uint8_t choice = input.byte();
        switch (flags & 3) {
            case 0:
            case 1:
                entry.path = "/dev/hidraw" + std::to_string(choice % kShortPathChoices);
                break;
            case 2:
                // 248 to 279 bytes; paths of one length differ only in their last byte.
                entry.path = "/dev/" + std::string(kLongPathBase + (choice >> 3) - 6, 'p') +
                             static_cast<char>('a' + (choice & 7));
                break;
            default:
                entry.hasPath = (flags & 0x80) == 0;
                entry.path = entry.hasPath ? "/dev/hidraw" + std::to_string(choice % kShortPathChoices) : "";
                break;
        }
        entry.otherProduct = flags & 0x04;
        entry.vanished = flags & 0x08;
        entry.silent = flags & 0x10;
        entry.lark = flags & 0x20;
    }
    return entries;
}

const nbf::HidBackend& listedBus() { return kListed; }

// Replaces the list but closes nothing: a handle whose path is no longer listed stays counted, and
// its reads and writes return -1.
void listOnBus(const std::vector<ListedEntry>& entries) { listed = entries; }

int openHandles() { return handles; }

}  // namespace nbfuzz
