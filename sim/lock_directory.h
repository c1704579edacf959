// Where the simulated focusers' cross-process locks live, per system:
// lock_directory_posix.cpp (files for flock() in a private directory) and
// lock_directory_win32.cpp (named mutexes named after a private directory).
#pragma once

#include <string>

#include "platform/platform.h"

namespace nbsim {

// A directory private to this user and this process (on POSIX shared with
// children forked after it, made and removed at exit by the process that
// made it). Empty when it cannot be had. Called with the bus locked.
const std::string& privateDirectory();

// The lock that the file name `file` (a directory and a lock file name)
// stands for, created when missing; kNoLock when it cannot be had.
nbf::platform::LockHandle openLockFile(const std::string& file);

}  // namespace nbsim
