// Answers the host's output reports on a /dev/hidgN node with the simulated
// firmware, in real time, until told to stop.
#pragma once

#include <atomic>
#include <string>

#include "sim_focuser.h"

namespace nbgadget {

class ReportServer {
public:
    explicit ReportServer(nbsim::SimFocuser& firmware) : firmware_(firmware) {}

    bool open(const std::string& node, std::string& error);
    // Returns once stop is set, within a poll time-out. False on an error
    // that ends the serving, with error saying why.
    bool serve(const std::atomic<bool>& stop, std::string& error);
    ~ReportServer();

private:
    void answer(const unsigned char* report, std::size_t length);
    void sendPending();

    nbsim::SimFocuser& firmware_;
    int fd_ = -1;
    bool pending_ = false;  // a reply the kernel has not taken yet
    unsigned char reply_[64]{};
};

}  // namespace nbgadget
