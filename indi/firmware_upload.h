// A firmware upload on a thread of its own, so that the driver's event loop
// keeps running while the library holds its lock for the whole upload. The
// event loop reads the progress and the outcome; it must make no library
// call while running() is true.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "focuser_link.h"

namespace nbindi {

struct UploadProgress {
    std::int32_t blocksDone = 0;
    std::int32_t blocksTotal = 0;
};

class FirmwareUpload {
public:
    FirmwareUpload();
    ~FirmwareUpload();

    // Starts sending package to the link's focuser. False when one is running.
    bool start(nbclient::FocuserLink& link, std::vector<unsigned char> package);
    bool running() const { return running_.load(); }
    UploadProgress progress() const;
    // Once the thread has ended: joins it and gives its result (true once).
    bool collect(int& result);

private:
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> done_{false};
    std::atomic<int> result_{0};
};

}  // namespace nbindi
