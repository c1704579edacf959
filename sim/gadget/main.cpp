// nbfocuser-gadget: the simulator's firmware served as a USB HID gadget, so
// that the host side of this machine (or of any computer on the other end
// of a board's device port) sees a real focuser on its USB stack.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

#include "configfs_gadget.h"
#include "gadget_options.h"
#include "report_server.h"
#include "sim_bus.h"
#include "sim_focuser.h"

namespace {

std::atomic<bool> stopRequested{false};

void onStop(int) { stopRequested = true; }

// sigaction, not signal(): a background job of sh starts with SIGINT
// ignored, and the handler must replace that; no SA_RESTART, so that a
// wait ends at once.
void installStopHandlers() {
    struct sigaction action{};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "nbfocuser-gadget: %s\n", message.c_str());
    return 1;
}

nbsim::SimIdentity identityOf(const nbgadget::GadgetOptions& options) {
    nbsim::SimIdentity identity;
    identity.model = options.lark ? "NimboFocuserLark" : "NimboFocuser";
    identity.protocolVersion = options.lark ? 0x10010000 : 0x01000000;  // 16.1.0 (generation 2), 1.0.0
    identity.serialNumber = options.serial;
    identity.friendlyName = options.name;
    identity.bluetoothName = options.serial.substr(0, 32);
    return identity;
}

}  // namespace

int main(int argc, char** argv) {
    nbgadget::GadgetOptions options;
    std::string error;
    bool help = false;
    if (!nbgadget::parseOptions(argc, argv, options, error, help)) {
        std::fprintf(stderr, "nbfocuser-gadget: %s\n%s", error.c_str(), nbgadget::kUsage);
        return 2;
    }
    if (help) {
        std::fputs(nbgadget::kUsage, stdout);
        return 0;
    }
    installStopHandlers();

    const nbsim::SimIdentity identity = identityOf(options);
    nbsim::SimFocuser firmware(identity);
    std::string controller;
    if (!nbgadget::configfsReady(error) || !nbgadget::chooseController(options.udc, controller, error))
        return fail(error);

    nbgadget::ConfigfsGadget gadget;
    nbgadget::GadgetStrings strings{nbsim::focuserVendorId(), nbsim::focuserProductId(), "NimboFocuser",
                                    identity.model, options.serial};
    std::string node;
    nbgadget::ReportServer server(firmware);
    if (!gadget.create(strings, error) || !gadget.bind(controller, error) || !gadget.findNode(node, error) ||
        !server.open(node, error))
        return fail(error);

    std::printf("serving %s on %s\n", options.serial.c_str(), controller.c_str());
    std::fflush(stdout);
    const bool served = server.serve(stopRequested, error);
    gadget.remove();
    return served ? 0 : fail(error);
}
