/*
 * Creates the registry's lock at load and destroys it at unload, logging after each step.
 */
#include "frame/library_load.h"

#include "frame/log.h"
#include "registry/registry.h"

namespace nbf {

void onLibraryLoad() noexcept {
    registryLock.create();
    LogInfo("DllMain", "Process attach\n");
}

void onLibraryUnload() noexcept {
    registryLock.destroy();
    LogInfo("DllMain", "Process detach\n");
}

}  // namespace nbf
