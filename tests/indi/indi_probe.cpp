// A small INDI client for what indi_setprop and indi_getprop cannot do:
// send a BLOB, and follow a device's property updates and messages as they
// come, each line stamped with CLOCK_MONOTONIC seconds.
//
//   indi_probe PORT DEVICE SECONDS [--blob|--text|--path PROPERTY.ELEMENT=FILE] [--end PROPERTY=STATE]
//
// --blob sends the file as a BLOB, --text as base64 text, --path its path as text.
// Lines: "T READY" once the device's properties are known, "T UPDATE NAME
// STATE [VALUES...]" (values of number properties), "T MESSAGE TEXT".
// Ends after SECONDS (exit 1), or at the first update of PROPERTY to STATE
// (Ok, Alert, or "done" for either) after the BLOB went out (exit 0).
#include <base64.h>
#include <baseclient.h>
#include <basedevice.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::mutex outMutex;
void line(const std::string& text) {
    std::lock_guard<std::mutex> guard(outMutex);
    std::printf("%.3f %s\n", now(), text.c_str());
    std::fflush(stdout);
}

class Probe : public INDI::BaseClient {
public:
    std::string device, blobProperty, endProperty, endState;
    std::atomic<bool> ready{false}, sent{false}, ended{false};
    std::mutex mutex;
    std::condition_variable changed;

protected:
    // Set under the waiter's mutex: a notify between its check and its wait
    // would otherwise be lost, and the wait would run to its deadline.
    void signal(std::atomic<bool>& flag) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            flag = true;
        }
        changed.notify_all();
    }

    void newProperty(INDI::Property property) override {
        if (property.getDeviceName() != device) return;
        if (!blobProperty.empty() ? property.isNameMatch(blobProperty) : property.isNameMatch("CONNECTION")) {
            signal(ready);
        }
    }
    void updateProperty(INDI::Property property) override {
        if (property.getDeviceName() != device) return;
        std::string text = std::string("UPDATE ") + property.getName() + " " + property.getStateAsString();
        if (property.getType() == INDI_NUMBER) {
            INDI::PropertyNumber number(property);
            for (std::size_t i = 0; i < number.size(); ++i) {
                char value[64];
                std::snprintf(value, sizeof value, " %.6g", number[i].getValue());
                text += value;
            }
        }
        line(text);
        const std::string state = property.getStateAsString();
        const bool done = state == "Ok" || state == "Alert";
        if (sent && property.isNameMatch(endProperty) && (endState == state || (endState == "done" && done))) {
            signal(ended);
        }
    }
    void newMessage(INDI::BaseDevice baseDevice, int messageID) override {
        if (baseDevice.getDeviceName() != device) return;
        line("MESSAGE " + baseDevice.messageQueue(messageID));
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PORT DEVICE SECONDS [--blob|--text|--path PROPERTY.ELEMENT=FILE] [--end PROPERTY=STATE]\n",
                     argv[0]);
        return 2;
    }
    Probe probe;
    probe.device = argv[2];
    const double seconds = std::atof(argv[3]);
    std::string blobElement, blobFile;
    std::string how;
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        const std::size_t dot = value.find('.'), eq = value.find('=');
        if ((option == "--blob" || option == "--text" || option == "--path") && dot != std::string::npos &&
            eq != std::string::npos) {
            how = option;
            probe.blobProperty = value.substr(0, dot);
            blobElement = value.substr(dot + 1, eq - dot - 1);
            blobFile = value.substr(eq + 1);
        } else if (option == "--end" && eq != std::string::npos) {
            probe.endProperty = value.substr(0, eq);
            probe.endState = value.substr(eq + 1);
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    probe.setServer("127.0.0.1", static_cast<unsigned>(std::atoi(argv[1])));
    probe.watchDevice(probe.device.c_str());
    if (!probe.connectServer()) {
        std::fprintf(stderr, "cannot connect to the server\n");
        return 1;
    }
    // The BLOB vector's state changes reach a client only when it takes BLOBs.
    probe.setBLOBMode(B_ALSO, probe.device.c_str(), nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::unique_lock<std::mutex> lock(probe.mutex);
    if (!probe.changed.wait_until(lock, deadline, [&] { return probe.ready.load(); })) {
        std::fprintf(stderr, "the device's properties did not come\n");
        probe.disconnectServer();
        return 1;
    }
    line("READY");
    if (how == "--path") {
        probe.sendNewText(probe.device.c_str(), probe.blobProperty.c_str(), blobElement.c_str(), blobFile.c_str());
        line("SENT " + blobFile);
    } else if (!blobFile.empty()) {
        std::ifstream file(blobFile, std::ios::binary);
        std::vector<char> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (how == "--text") {
            std::vector<unsigned char> text(4 * data.size() / 3 + 8);
            to64frombits_s(text.data(), reinterpret_cast<const unsigned char*>(data.data()),
                           static_cast<int>(data.size()), text.size());
            probe.sendNewText(probe.device.c_str(), probe.blobProperty.c_str(), blobElement.c_str(),
                              reinterpret_cast<const char*>(text.data()));
        } else {
            probe.startBlob(probe.device.c_str(), probe.blobProperty.c_str(), nullptr);
            probe.sendOneBlob(blobElement.c_str(), static_cast<unsigned>(data.size()), ".bin", data.data());
            probe.finishBlob();
        }
        line("SENT " + std::to_string(data.size()));
    }
    probe.sent = true;
    const bool ended = probe.changed.wait_until(lock, deadline, [&] { return probe.ended.load(); });
    lock.unlock();
    probe.disconnectServer();
    return ended ? 0 : 1;
}
