/*
 * Lists every attached NimboFocuser focuser with its model and status.
 *
 *   cc list_focusers.c $(pkg-config --cflags --libs nbfocuser) -o list_focusers
 *
 * or with CMake: find_package(NBFocuser) and link NBFocuser::NBFocuser.
 */
#include <stdio.h>

#include <NBFocuser.h>

/* Hundredths of a degree Celsius, printed as degrees. */
static void printTemperature(const char* label, int32_t hundredths) {
    /* Leaving here also keeps INT32_MIN away from the negation below, which would overflow where
       long has 32 bits. */
    if (hundredths == INT32_MIN) {
        printf("  %s: no reading\n", label);
        return;
    }
    /* The sign is printed apart because integer division loses it for values between -1 and 0
       degrees: -50 gives 0 and 50, printed as -0.50. */
    const char* sign = hundredths < 0 ? "-" : "";
    const long magnitude = hundredths < 0 ? -(long)hundredths : (long)hundredths;
    printf("  %s: %s%ld.%02ld C\n", label, sign, magnitude / 100, magnitude % 100);
}

int main(void) {
    char sdk[32];
    NBFocuserGetSDKVersion(sdk);

    int count = 0;
    int ids[MAX_FOCUSERS];
    NBFocuserScan(&count, ids);
    printf("NimboFocuser SDK %s: %d focuser%s found\n", sdk, count, count == 1 ? "" : "s");

    int failures = 0;
    for (int i = 0; i < count; ++i) {
        char model[33];
        NBFocuserStatus status;
        int result = NBFocuserGetProductModel(ids[i], model);
        if (result != NB_SUCCESS) {
            /* The number shown is the place in the scan, while the calls take the library's id
               from ids[i]. A failed read skips only this focuser, and the rest are still listed. */
            printf("focuser %d: model not read (result %d)\n", i, result);
            ++failures;
            continue;
        }
        printf("focuser %d: %s\n", i, model);
        result = NBFocuserGetStatus(ids[i], &status);
        if (result != NB_SUCCESS) {
            printf("  status not read (result %d)\n", result);
            ++failures;
            continue;
        }
        printTemperature("thermistor", status.thermistorTemperature);
        printTemperature("sensor", status.sensorTemperature);
        printf("  statusInt10: %u, statusByte8: %u, statusByte9: %u\n", (unsigned)status.statusInt10,
               (unsigned)status.statusByte8, (unsigned)status.statusByte9);
    }
    /* One failed read is enough for exit status 1; a scan that finds no focuser exits with 0. */
    return failures == 0 ? 0 : 1;
}
