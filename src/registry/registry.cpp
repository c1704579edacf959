/*
 * Defines the registry's state and its search by id; a found pointer stays valid only under
 * registryLock, because a scan deletes objects.
 */
#include "registry/registry.h"

namespace nbf {

FocuserTable registry{};
std::int32_t nextFocuserId = 0;

CNBFocuser* findFocuser(std::int32_t id) noexcept {
    const std::int32_t count = registry.focuserCount;
    for (std::int32_t slot = 0; slot < count; ++slot) {
        CNBFocuser* focuser = registry.focuserSlots[slot];
        if (focuser && focuser->focuserId == id) return focuser;
    }
    return nullptr;
}

}  // namespace nbf
