/* A host program that carries its own hidapi under the same names, as some
 * astronomy driver libraries do. The library must keep calling its own copy.
 * Also checks that the public header is plain C. */
#include <stdio.h>

#include "NBFocuser.h"

struct hid_device_info;
static int hostCalls;

struct hid_device_info* hid_enumerate(unsigned short vendorId, unsigned short productId) {
    (void)vendorId;
    (void)productId;
    ++hostCalls;
    return NULL;
}

int main(void) {
    int count = -1;
    int ids[MAX_FOCUSERS];
    char version[32];
    if (NBFocuserScan(&count, ids) != NB_SUCCESS || count < 0) {
        fprintf(stderr, "scan failed\n");
        return 1;
    }
    if (hostCalls != 0) {
        fprintf(stderr, "the library called the host's hid_enumerate\n");
        return 1;
    }
    if (NBFocuserGetSDKVersion(version) != NB_SUCCESS) return 1;
    printf("scan through the library's own hidapi: %d focusers, SDK %s\n", count, version);
    return 0;
}
