// Firmware upload from a package the client sends as a BLOB or as base64
// text. indiserver forwards BLOB properties only to clients that asked for
// BLOBs, so every state and message is published on the text route too.
#include <base64.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "driver.h"
#include "result_names.h"

namespace nbindi {
namespace {

// Published at least once a second while the upload runs.
constexpr int kProgressPeriodMs = 250;
// Well above the largest package a focuser takes (a 24-byte header and 57,344 bytes).
constexpr int kLargestPackage = 1 << 20;

bool compressed(const char* format) {
    const std::size_t n = format ? std::strlen(format) : 0;
    return n >= 2 && std::strcmp(format + n - 2, ".z") == 0;
}

}  // namespace

void NBFocuserDriver::publishFirmware(IPState state, const std::string& message) {
    FirmwareBP.setState(state);
    FirmwareTP.setState(state);
    // Never the client's package back: it is large, and the driver's INDI
    // library cannot write a text that long.
    FirmwareTP[0].setText("");
    if (message.empty()) {
        FirmwareBP.apply();
        FirmwareTP.apply();
    } else {
        FirmwareBP.apply("%s", message.c_str());
        FirmwareTP.apply("%s", message.c_str());
    }
}

bool NBFocuserDriver::handleFirmware(int sizes[], int blobsizes[], char* blobs[], char* formats[], int n) {
    const auto fail = [&](const std::string& why) {
        publishFirmware(IPS_ALERT, why);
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
    startUpload(std::vector<unsigned char>(data, data + blobsizes[0]));
    return true;
}

bool NBFocuserDriver::handleFirmwareText(char* texts[], int n) {
    const auto fail = [&](const std::string& why) {
        publishFirmware(IPS_ALERT, why);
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
    startUpload(std::vector<unsigned char>(data, data + length));
    return true;
}

void NBFocuserDriver::startUpload(std::vector<unsigned char> package) {
    if (upload_.running() || !isConnected()) {
        publishFirmware(IPS_ALERT, upload_.running() ? "Refused: a firmware upload is running already."
                                                     : "Refused: connect to a focuser first.");
        return;
    }
    const std::size_t length = package.size();
    moving_ = false;
    nextSegment_.reset();
    upload_.start(link_, std::move(package));
    uploadStarted_ = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) FirmwareProgressNP[i].setValue(0);
    FirmwareProgressNP.setState(IPS_BUSY);
    FirmwareProgressNP.apply();
    publishFirmware(IPS_BUSY, "Uploading a firmware package of " + std::to_string(length) +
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
        publishFirmware(state, text);
        publishIdentity();
    } else {
        publishFirmware(state, "Firmware upload failed: " + nbclient::resultText(result));
    }
}

}  // namespace nbindi
