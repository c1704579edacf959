/*
 * Runs a firmware upload on its own thread, so that the caller is not blocked, and passes progress
 * and result back through atomics. After start(), progress() can be read at any time; collect()
 * has to return true before another start() is accepted, since it joins the thread and clears
 * running_.
 */
#include "firmware_upload.h"

#include "library_hooks.h"

namespace nbindi {
namespace {

// The library's hook is a plain function pointer; one upload runs at a time.
std::atomic<std::int32_t> blocksDone{0};
std::atomic<std::int32_t> blocksTotal{0};

void onBlock(std::int32_t done, std::int32_t total) noexcept {
    blocksTotal.store(total);
    blocksDone.store(done);
}

}  // namespace

FirmwareUpload::FirmwareUpload() { nbclient::setUploadProgressHook(&onBlock); }

// Joins first, so the hook is not removed under a running upload. The link passed to start() is
// held by reference and must outlive the thread.
FirmwareUpload::~FirmwareUpload() {
    if (thread_.joinable()) thread_.join();
    nbclient::setUploadProgressHook(nullptr);
}

bool FirmwareUpload::start(nbclient::FocuserLink& link, std::vector<unsigned char> package) {
    if (running_.load() || thread_.joinable()) return false;
    blocksDone.store(0);
    blocksTotal.store(0);
    done_.store(false);
    running_.store(true);
    thread_ = std::thread([this, &link, package = std::move(package)] {
        result_.store(link.upgradeFirmware(package.data(), static_cast<int>(package.size())));
        // Set after result_, so collect() never sees done_ without the result.
        done_.store(true);
    });
    return true;
}

UploadProgress FirmwareUpload::progress() const { return UploadProgress{blocksDone.load(), blocksTotal.load()}; }

bool FirmwareUpload::collect(int& result) {
    if (!done_.load() || !thread_.joinable()) return false;
    thread_.join();
    result = result_.load();
    running_.store(false);
    return true;
}

}  // namespace nbindi
