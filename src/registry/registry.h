// The process-wide registry of focuser objects, written only by the scan.
// Lock order: registryLock, then the focuser's cross-process lock (per
// exchange), then the internal HID initialisation lock.
#pragma once

#include <cstdint>

#include "NBFocuser.h"
#include "device/focuser.h"
#include "device/thread_annotations.h"
#include "platform/platform.h"

namespace nbf {

struct FocuserTable {
    CNBFocuser* focuserSlots[MAX_FOCUSERS];  // owning; slots past focuserCount are null
    std::int32_t focuserCount;
};

// Created by the load step, destroyed by the unload step; defined beside
// the hook that calls them (frame/library_load.h).
extern platform::ProcessLock registryLock;

// Plain data on purpose: unloading the library leaves the objects alive.
extern FocuserTable registry NBF_GUARDED_BY(registryLock);
extern std::int32_t nextFocuserId NBF_GUARDED_BY(registryLock);

// The first registered object with this id, or null. registryLock held.
CNBFocuser* findFocuser(std::int32_t id) noexcept;

}  // namespace nbf
