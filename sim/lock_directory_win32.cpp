// On Windows the locks are the library's own named mutexes, named after the
// lock file's path: nothing is made on disk, and a mutex goes with its last
// handle, so there is nothing to remove at exit.
#include "lock_directory.h"

#include <windows.h>

namespace nbsim {

// Under the user's temporary directory, with this process's id: private to
// this process unless a harness names the same directory in another.
const std::string& privateDirectory() {
    static std::string made;
    if (!made.empty()) return made;
    char temp[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n > MAX_PATH) return made;
    made = std::string(temp, n) + "nbfocuser-sim-" + std::to_string(GetCurrentProcessId());
    return made;
}

nbf::platform::LockHandle openLockFile(const std::string& file) { return nbf::platform::openDeviceLock(file.c_str()); }

}  // namespace nbsim
