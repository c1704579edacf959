// Firmware upload from a package the client sends as a BLOB or as base64
// text, or names as a file on this computer.
#include <base64.h>

#include <cctype>
#include <climits>
#include <cstring>

#include "driver.h"
#include "file_check.h"
#include "focuser_text.h"
#include "result_names.h"

namespace nbindi {
namespace {

// Published at least once a second while the upload runs.
constexpr int kProgressPeriodMs = 250;
// Well above the largest package a focuser takes (a 24-byte header and 57,344 bytes).
constexpr int kLargestPackage = 1 << 20;
// A path longer than Linux takes is refused without being echoed.
constexpr std::size_t kLongestPath = 4095;

// INDI marks a compressed BLOB by a ".z" at the end of its format: ".bin.z" is compressed, ".bin"
// is not. A null format counts as length 0 and so as uncompressed.
bool compressed(const char* format) {
    const std::size_t n = format ? std::strlen(format) : 0;
    return n >= 2 && std::strcmp(format + n - 2, ".z") == 0;
}

}  // namespace

bool NBFocuserDriver::handleFirmware(int sizes[], int blobsizes[], char* blobs[], char* formats[], int n) {
    const auto fail = [&](const std::string& why) {
        FirmwareBP.setState(IPS_ALERT);
        FirmwareBP.apply("%s", why.c_str());
        return true;
    };
    if (n < 1 || blobs[0] == nullptr) return fail("Refused: the package is empty.");
    if (compressed(formats[0])) return fail("Refused: send the package uncompressed.");
    // INDI 1.9's indiserver hands a client's BLOB to a driver it started in
    // shared memory, which INDI 1.9's driver library cannot read: the driver
    // gets the size and no data.
    if (blobsizes[0] <= 0 && sizes[0] > 0)
        return fail("Refused: the package's bytes did not reach the driver (this indiserver passes BLOBs from "
                    "clients in shared memory, which the driver's INDI library cannot read); send it as base64 "
                    "text in NBF_FIRMWARE_TEXT instead.");
    if (blobsizes[0] <= 0) return fail("Refused: the package is empty.");
    if (blobsizes[0] > kLargestPackage) return fail("Refused: that is too big to be a firmware package.");
    const auto* data = reinterpret_cast<const unsigned char*>(blobs[0]);
    startUpload(std::vector<unsigned char>(data, data + blobsizes[0]), FirmwareBP);
    return true;
}

bool NBFocuserDriver::handleFirmwareText(char* texts[], int n) {
    const auto fail = [&](const std::string& why) {
        FirmwareTP.setState(IPS_ALERT);
        FirmwareTP.apply("%s", why.c_str());
        return true;
    };
    std::string text;
    for (const char* c = n > 0 && texts[0] ? texts[0] : ""; *c; ++c)
        if (!std::isspace(static_cast<unsigned char>(*c))) text += *c;
    if (text.empty()) return fail("Refused: the package is empty.");
    if (text.size() > kLargestPackage / 3 * 4 + 4) return fail("Refused: that is too big to be a firmware package.");
    std::vector<char> bytes(text.size() / 4 * 3 + 3);
    const int length = from64tobits(bytes.data(), text.c_str());
    if (length <= 0) return fail("Refused: that is not base64.");
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    startUpload(std::vector<unsigned char>(data, data + length), FirmwareTP);
    return true;
}

// INDI 1.9 loses a client's BLOB on its way through indiserver, and base64
// text is awkward for a person: a file on the telescope computer, read by
// the client layer's file rules (no FIFO can hang the driver, no device or
// oversized file is read).
bool NBFocuserDriver::handleFirmwarePath(char* texts[], int n) {
    const auto fail = [&](const std::string& why) {
        FirmwarePathTP.setState(IPS_ALERT);
        FirmwarePathTP.apply("%s", why.c_str());
        return true;
    };
    const std::string path = n > 0 && texts[0] ? texts[0] : "";
    if (path.size() > kLongestPath) return fail("Refused: that path is longer than Linux takes.");
    if (path.empty()) return fail("Refused: give the package file's path.");
    if (path[0] != '/')
        return fail("Refused: '" + shownText(path) + "' is not a full path (it must begin with /).");
    std::vector<unsigned char> package;
    std::string reason;
    if (!nbclient::readRegularFile(path, nbclient::kPackageFileLimit, package, reason))
        return fail("Refused: '" + shownText(path) + "': " + reason + ".");
    FirmwarePathTP[0].setText(path.c_str());
    startUpload(std::move(package), FirmwarePathTP);
    return true;
}

// On the BLOB property, for the clients that follow it, and on the route
// the package came by with the message: indiserver forwards BLOB
// properties only to clients that asked for BLOBs.
void NBFocuserDriver::publishUpload(IPState state, const std::string& message) {
    FirmwareBP.setState(state);
    if (!uploadRoute_.isValid() || uploadRoute_.isNameMatch(FirmwareBP.getName())) {
        FirmwareBP.apply("%s", message.c_str());
        return;
    }
    FirmwareBP.apply();
    uploadRoute_.setState(state);
    uploadRoute_.apply("%s", message.c_str());
}

void NBFocuserDriver::startUpload(std::vector<unsigned char> package, INDI::Property route) {
    if (upload_.running() || !isConnected()) {
        route.setState(IPS_ALERT);
        route.apply("%s", upload_.running() ? "Refused: a firmware upload is running already."
                                            : "Refused: connect to a focuser first.");
        return;
    }
    uploadRoute_ = route;
    const std::size_t length = package.size();
    forgetMove();
    upload_.start(link_, std::move(package));
    uploadStarted_ = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) FirmwareProgressNP[i].setValue(0);
    FirmwareProgressNP.setState(IPS_BUSY);
    FirmwareProgressNP.apply();
    publishUpload(IPS_BUSY, "Uploading a firmware package of " + std::to_string(length) +
                                " bytes; other commands wait until it ends.");
    uploadTimer_ = IEAddTimer(kProgressPeriodMs, &NBFocuserDriver::uploadTimer, this);
}

void NBFocuserDriver::uploadTimer(void* self) { static_cast<NBFocuserDriver*>(self)->checkUpload(); }

void NBFocuserDriver::checkUpload() {
    uploadTimer_ = -1;
    const UploadProgress p = upload_.progress();
    FirmwareProgressNP[0].setValue(p.blocksDone);
    FirmwareProgressNP[1].setValue(p.blocksTotal);
    FirmwareProgressNP[2].setValue(p.blocksTotal > 0 ? 100.0 * p.blocksDone / p.blocksTotal : 0);
    int result;
    if (!upload_.collect(result)) {
        FirmwareProgressNP.apply();
        uploadTimer_ = IEAddTimer(kProgressPeriodMs, &NBFocuserDriver::uploadTimer, this);
        return;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - uploadStarted_).count();
    handleLinkEvents();
    const IPState state = result == NB_SUCCESS ? IPS_OK : IPS_ALERT;
    FirmwareProgressNP.setState(state);
    FirmwareProgressNP.apply();
    if (result == NB_SUCCESS) {
        char text[64];
        std::snprintf(text, sizeof text, "Firmware loaded in %.1f s.", seconds);
        publishUpload(state, text);
        publishIdentity();
    } else {
        publishUpload(state, "Firmware upload failed: " + nbclient::resultText(result));
    }
}

}  // namespace nbindi
