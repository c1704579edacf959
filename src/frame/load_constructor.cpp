// The load and unload steps as the shared object's (or the program's)
// constructor and destructor.
#include "frame/library_load.h"
#include "registry/registry.h"

namespace nbf {

platform::ProcessLock registryLock;

namespace {

__attribute__((constructor)) void loadConstructor() { onLibraryLoad(); }
__attribute__((destructor)) void unloadDestructor() { onLibraryUnload(); }

}  // namespace
}  // namespace nbf
