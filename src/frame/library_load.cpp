// Load and unload handlers. The registry lock lives here so that any program
// that calls the library also links these handlers in.
#include "frame/log.h"
#include "registry/registry.h"

namespace nbf {

platform::ProcessLock registryLock;

namespace {

__attribute__((constructor)) void onLibraryLoad() {
    registryLock.create();
    LogInfo("DllMain", "Process attach\n");
}

// The registry's objects are left alive: their devices and lock handles go
// with the process, and nothing is sent to a focuser at unload.
__attribute__((destructor)) void onLibraryUnload() {
    registryLock.destroy();
    LogInfo("DllMain", "Process detach\n");
}

}  // namespace
}  // namespace nbf
