// The library's load and unload steps. The host system's notifications call
// them: DllMain in the Windows DLL (platform/win32/dll_main.cpp), a
// constructor and a destructor everywhere else (frame/load_constructor.cpp).
// Whichever of the two is built also defines registryLock, so that any
// program that uses the registry links the steps in, from a static archive
// too.
#pragma once

namespace nbf {

void onLibraryLoad() noexcept;
// The registry's objects are left alive: their devices and lock handles go
// with the process, and nothing is sent to a focuser at unload.
void onLibraryUnload() noexcept;

}  // namespace nbf
