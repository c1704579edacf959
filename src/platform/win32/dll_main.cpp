// The load and unload steps as the DLL's entry point. Thread notifications
// are ignored.
#include <windows.h>

#include "frame/library_load.h"
#include "registry/registry.h"

namespace nbf {
platform::ProcessLock registryLock;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        nbf::onLibraryLoad();
    else if (reason == DLL_PROCESS_DETACH)
        nbf::onLibraryUnload();
    return TRUE;  // loading never fails
}
