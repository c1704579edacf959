/* A program that uses NBFocuser.dll as a Windows application does: loaded
 * by name, its functions looked up, then unloaded. Prints what it got:
 * "<sdk version> <scan result> <count>". The log level to unload at is
 * argv[1]. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

typedef int (*TextCall)(char*);
typedef int (*IntCall)(int);
typedef int (*ScanCall)(int*, int*);

int main(int argc, char** argv) {
    HMODULE dll = LoadLibraryA("NBFocuser.dll");
    if (!dll) return 2;
    TextCall version = (TextCall)(void*)GetProcAddress(dll, "NBFocuserGetSDKVersion");
    IntCall setLevel = (IntCall)(void*)GetProcAddress(dll, "NBFocuserSetLogLevel");
    ScanCall scan = (ScanCall)(void*)GetProcAddress(dll, "NBFocuserScan");
    if (!version || !setLevel || !scan) return 3;
    char text[32] = "";
    int ids[32];
    int count = -1;
    version(text);
    const int scanned = scan(&count, ids);
    setLevel(argc > 1 ? atoi(argv[1]) : 2);
    printf("%s %d %d\n", text, scanned, count);
    fflush(stdout);
    return FreeLibrary(dll) ? 0 : 4;
}
