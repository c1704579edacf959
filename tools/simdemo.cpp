// Drives the library's public functions against two simulated focusers.
#include <cstdio>

#include "NBFocuser.h"
#include "sim_bus.h"

namespace {

// Starts with a blank so that calls can follow one another on a line. The low byte is left out:
// 0x01000000 prints as 1.0.0.
void printVersion(const char* what, std::uint32_t v) {
    std::printf(" %s %u.%u.%u", what, (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF);
}

}  // namespace

// The bus is installed and both devices are plugged before the scan, so that the scan can find
// them. Returns 1 at the first focuser that fails a query.
int main() {
    nbsim::SimBus& bus = nbsim::SimBus::instance();
    bus.install();
    nbsim::SimIdentity lark;
    lark.serialNumber = "NBF-LARK-0001";
    // Given its own model and protocol version, whereas lark keeps the defaults of SimIdentity for
    // both.
    nbsim::SimIdentity main;
    main.model = "NimboFocuser";
    main.protocolVersion = 0x01000000;
    main.serialNumber = "NBF-MAIN-0002";
    bus.plug(lark);
    bus.plug(main);

    char sdk[32];
    NBFocuserGetSDKVersion(sdk);
    NBFocuserSetLogLevel(0);
    int count = 0, ids[MAX_FOCUSERS];
    NBFocuserScan(&count, ids);
    std::printf("NimboFocuser SDK %s: %d simulated focusers\n", sdk, count);
    for (int i = 0; i < count; ++i) {
        char model[33] = {};
        NBFocuserVersion version{};
        const int modelResult = NBFocuserGetProductModel(ids[i], model);
        const int versionResult = NBFocuserGetVersion(ids[i], &version);
        // Both queries have run by now, so the message can show both codes even if the first one
        // failed.
        if (modelResult != NB_SUCCESS || versionResult != NB_SUCCESS) {
            std::printf("id %d: error %d/%d\n", ids[i], modelResult, versionResult);
            return 1;
        }
        std::printf("id %d: %s", ids[i], model);
        printVersion("protocol", version.protocolVersion);
        printVersion("hardware", version.hardwareVersion);
        printVersion("firmware", version.firmwareVersion);
        std::printf("\n");
    }
    bus.reset();
    // Scans once more between reset and uninstall, while the library's calls still go to the
    // simulated bus.
    NBFocuserScan(&count, ids);
    bus.uninstall();
    return 0;
}
