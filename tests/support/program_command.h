// How a test starts one of the project's programs: the program itself, or,
// in a cross-build, the emulator that runs it (NBFOCUSER_TEST_EMULATOR,
// from CMAKE_CROSSCOMPILING_EMULATOR), as the host cannot run it directly.
#pragma once

#include <string>
#include <vector>

namespace nbtest {

inline const char* emulator() {
#ifdef NBFOCUSER_TEST_EMULATOR
    return NBFOCUSER_TEST_EMULATOR;
#else
    return "";
#endif
}

// The words of the command line that runs the program at path.
inline std::vector<std::string> programCommand(const std::string& path) {
    if (*emulator()) return {emulator(), path};
    return {path};
}

// The same for sh -c; the paths are the build's own, without quotes in them.
inline std::string programShellCommand(const std::string& path) {
    if (*emulator()) return "'" + std::string(emulator()) + "' '" + path + "'";
    return "'" + path + "'";
}

}  // namespace nbtest
