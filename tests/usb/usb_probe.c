/* A host program on the shipped shared library, for the USB test VM: it
 * finds a focuser by serial number through the C functions (hidapi's
 * hidraw backend inside the library) and measures or exercises it.
 *   usb_probe SERIAL roundtrip N   N status exchanges: median and spread, in us
 *   usb_probe SERIAL hammer N      N rounds of model, serial and status, each checked
 *   usb_probe SERIAL upload FILE   a firmware package, timed
 *   usb_probe SERIAL moveto POS    a move, then the status until it stands
 * A command written wait-COMMAND prints "ready" once the focuser is found
 * and waits for a line on standard input before it starts.  * Prints key=value lines; exit 0 on success, 1 on a library error. */
#include <NBFocuser.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double nowUs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static int byDouble(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static int findSerial(const char* serial) {
    int count = 0, ids[MAX_FOCUSERS];
    if (NBFocuserScan(&count, ids) != NB_SUCCESS) return -1;
    for (int i = 0; i < count; ++i) {
        char text[64] = {0};
        if (NBFocuserGetSerialNumber(ids[i], text) == NB_SUCCESS && strcmp(text, serial) == 0) return ids[i];
    }
    return -1;
}

static int roundTrip(int id, int n) {
    double* times = malloc(sizeof(double) * (size_t)n);
    NBFocuserStatus status;
    for (int i = 0; i < n; ++i) {
        double start = nowUs();
        int r = NBFocuserGetStatus(id, &status);
        times[i] = nowUs() - start;
        if (r != NB_SUCCESS) {
            printf("result=%d at=%d\n", r, i);
            free(times);
            return 1;
        }
    }
    qsort(times, (size_t)n, sizeof(double), byDouble);
    printf("exchanges=%d\nmedian_us=%.1f\np10_us=%.1f\np90_us=%.1f\n", n, times[n / 2], times[n / 10],
           times[n * 9 / 10]);
    free(times);
    return 0;
}

static int hammer(int id, const char* serial, int n) {
    for (int i = 0; i < n; ++i) {
        char model[64] = {0}, text[64] = {0};
        NBFocuserStatus status;
        int r = NBFocuserGetProductModel(id, model);
        if (r == NB_SUCCESS) r = NBFocuserGetSerialNumber(id, text);
        if (r == NB_SUCCESS) r = NBFocuserGetStatus(id, &status);
        if (r != NB_SUCCESS || strcmp(text, serial) != 0 || strncmp(model, "NimboFocuser", 12) != 0) {
            printf("result=%d round=%d serial=%s model=%s\n", r, i, text, model);
            return 1;
        }
    }
    printf("rounds=%d\n", n);
    return 0;
}

static int upload(int id, const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return 1;
    static unsigned char package[65536];
    int length = (int)fread(package, 1, sizeof package, f);
    fclose(f);
    double start = nowUs();
    int r = NBFocuserFirmwareUpgrade(id, package, length);
    printf("result=%d\nbytes=%d\nseconds=%.3f\n", r, length, (nowUs() - start) / 1e6);
    return r == NB_SUCCESS ? 0 : 1;
}

static int moveTo(int id, int position) {
    int r = NBFocuserMoveTo(id, position);
    printf("result=%d\n", r);
    if (r != NB_SUCCESS) return 1;
    NBFocuserStatus status;
    do {
        r = NBFocuserGetStatus(id, &status);
        if (r != NB_SUCCESS) {
            printf("status_result=%d\n", r);
            return 1;
        }
    } while (status.statusByte8 != 0);
    printf("position=%d\n", (int)status.statusInt10);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: usb_probe SERIAL roundtrip|hammer|upload|moveto ARG\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    int id = findSerial(argv[1]);
    if (id < 0) {
        printf("found=no\n");
        return 1;
    }
    NBFocuserOpen(id);
    const char* command = argv[2];
    if (strncmp(command, "wait-", 5) == 0) {
        command += 5;
        char line[16];
        printf("ready\n");
        if (!fgets(line, sizeof line, stdin)) return 2;
    }
    if (strcmp(command, "roundtrip") == 0) return roundTrip(id, atoi(argv[3]));
    if (strcmp(command, "hammer") == 0) return hammer(id, argv[1], atoi(argv[3]));
    if (strcmp(command, "upload") == 0) return upload(id, argv[3]);
    if (strcmp(command, "moveto") == 0) return moveTo(id, atoi(argv[3]));
    return 2;
}
