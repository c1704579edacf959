// Takes the cross-process lock of a focuser path in a process of its own,
// says "held", then either lets it go once its standard input ends
// ("release") or ends at once holding it ("die").
#include <cstdio>
#include <cstring>
#include <windows.h>

#include "platform/platform.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    nbf::platform::DeviceLock lock;
    if (!lock.adopt(nbf::platform::openDeviceLock(argv[1]))) return 3;
    lock.lock();
    std::printf("held\n");
    std::fflush(stdout);
    if (std::strcmp(argv[2], "die") == 0) ExitProcess(0);  // no release: the mutex is abandoned
    char buffer[64];
    DWORD n;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n > 0) {
    }
    return lock.unlock() ? 0 : 4;
}
