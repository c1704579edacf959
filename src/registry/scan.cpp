// NBFocuserScan: the only writer of the registry.
#include <cstring>

#include "commands/catalogue.h"
#include "frame/call_frame.h"
#include "frame/log.h"
#include "registry/registry.h"
#include "registry/usb_ids.h"

namespace nbf {
namespace {

bool samePath(const CNBFocuser* focuser, const char* path) noexcept {
    return focuser && std::strncmp(focuser->devicePath, path, kDevicePathSize) == 0;
}

// The first object of table slots [0, count) opened from path, or -1.
std::int32_t slotWithPath(const FocuserTable& table, const char* path) noexcept {
    for (std::int32_t slot = 0; slot < table.focuserCount; ++slot)
        if (samePath(table.focuserSlots[slot], path)) return slot;
    return -1;
}

// One model query; the reply is thrown away, the stored model kept.
bool answersProbe(CNBFocuser& focuser) noexcept {
    Frame reply = replyFrame(CMD_GET_PRODUCT_MODEL);
    return focuser.Query(requestFrame(CMD_GET_PRODUCT_MODEL), reply) == NB_SUCCESS;
}

bool isComplete(const CNBFocuser& focuser) noexcept { return focuser.versionInfo.protocolVersion != 0; }

void buildNextTable(hid_device_info* devices, FocuserTable& next) noexcept {
    for (hid_device_info* entry = devices; entry; entry = entry->next) {
        if (entry->vendor_id != kVendorId || entry->product_id != kProductId) continue;
        const char* path = entry->path ? entry->path : "";
        // hidapi lists a device once per top-level collection, all with the
        // same path: one focuser, one object.
        if (slotWithPath(next, path) >= 0) continue;
        if (next.focuserCount >= MAX_FOCUSERS) {
            LogError("NBFocuserScan", "Too many Nimbo Focuser devices\n");
            break;
        }
        LogInfo("NBFocuserScan", "VID = 0x%04X, PID = %04X, path = %s\n", kVendorId, kProductId, path);

        const std::int32_t old = slotWithPath(registry, path);
        // An object whose version query failed at construction can never
        // read a status or a configuration: it is handled as one that failed
        // its probe, so a focuser silent while it was found is made whole by
        // the first scan that finds it answering.
        if (old >= 0 && isComplete(*registry.focuserSlots[old]) && answersProbe(*registry.focuserSlots[old])) {
            LogInfo("NBFocuserScan", "NBFocuser (id = %d) existing for %s\n",
                    registry.focuserSlots[old]->focuserId, path);
            next.focuserSlots[next.focuserCount++] = registry.focuserSlots[old];
            registry.focuserSlots[old] = nullptr;
            continue;
        }
        // A silent old object keeps its device open until it is destroyed
        // below; the new one opens the same path alongside it.
        if (CNBFocuser* created = createFocuser(path)) next.focuserSlots[next.focuserCount++] = created;
    }
}

}  // namespace
}  // namespace nbf

using namespace nbf;

extern "C" NBFOCUSER_API int NBFocuserScan(int* count, int* ids) {
    if (!count || !ids) return NB_ERROR_INVALID_PARAMETER;
    return guarded([&]() -> int {
        FocuserTable next{};
        // Enumeration runs before the registry lock: it may take a while and
        // touches no focuser object.
        hid_device_info* devices = hidEnumerate(kVendorId, kProductId);

        platform::LockGuard guard(registryLock);
        if (devices) buildNextTable(devices, next);
        LogInfo("NBFocuserScan", "Found %d focusers\n", next.focuserCount);
        if (devices) hidFreeEnumeration(devices);

        for (std::int32_t slot = 0; slot < next.focuserCount; ++slot) ids[slot] = next.focuserSlots[slot]->focuserId;
        *count = next.focuserCount;

        // Gone, silent, or beyond the limit: let them go only now, after the
        // caller's ids are written. Nothing is sent to them.
        for (std::int32_t slot = 0; slot < registry.focuserCount; ++slot) delete registry.focuserSlots[slot];
        registry = next;
        return NB_SUCCESS;
    });
}
