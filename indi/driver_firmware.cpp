// Firmware upload from a package the client sends as a BLOB.
#include <climits>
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

bool NBFocuserDriver::handleFirmware(int blobsizes[], char* blobs[], char* formats[], int n) {
    const auto fail = [&](const std::string& why) {
        FirmwareBP.setState(IPS_ALERT);
        FirmwareBP.apply("%s", why.c_str());
        return true;
    };
    if (upload_.running()) return fail("Refused: a firmware upload is running already.");
    if (!isConnected()) return fail("Refused: connect to a focuser first.");
    if (n < 1 || blobs[0] == nullptr || blobsizes[0] <= 0) return fail("Refused: the package is empty.");
    if (compressed(formats[0])) return fail("Refused: send the package uncompressed.");
    if (blobsizes[0] > kLargestPackage) return fail("Refused: that is too big to be a firmware package.");
    std::vector<unsigned char> package(reinterpret_cast<unsigned char*>(blobs[0]),
                                       reinterpret_cast<unsigned char*>(blobs[0]) + blobsizes[0]);
    moving_ = false;
    nextSegment_.reset();
    if (!upload_.start(link_, std::move(package))) return fail("Refused: a firmware upload is running already.");
    uploadStarted_ = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) FirmwareProgressNP[i].setValue(0);
    FirmwareProgressNP.setState(IPS_BUSY);
    FirmwareProgressNP.apply();
    FirmwareBP.setState(IPS_BUSY);
    FirmwareBP.apply("Uploading %d bytes of firmware package; other commands wait until it ends.", blobsizes[0]);
    uploadTimer_ = IEAddTimer(kProgressPeriodMs, &NBFocuserDriver::uploadTimer, this);
    return true;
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
    FirmwareBP.setState(state);
    if (result == NB_SUCCESS) {
        FirmwareBP.apply("Firmware loaded in %.1f s.", seconds);
        publishIdentity();
    } else {
        FirmwareBP.apply("Firmware upload failed: %s", nbclient::resultText(result).c_str());
    }
}

}  // namespace nbindi
