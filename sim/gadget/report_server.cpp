#include "report_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "report_descriptor.h"

namespace nbgadget {
namespace {

// A blocked read of /dev/hidgN is not woken by an unbind, and poll reports
// nothing then either: every wait has a time-out, so that a stop request
// or a rebind is seen.
constexpr int kPollMs = 200;

std::uint64_t nowMs() {
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

bool ReportServer::open(const std::string& node, std::string& error) {
    // Non-blocking: f_hid holds one input report at a time, and a host that
    // does not read must not hold up the answers to later requests.
    fd_ = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error = "cannot open " + node + ": " + std::strerror(errno);
        return false;
    }
    nowMs();
    return true;
}

ReportServer::~ReportServer() {
    if (fd_ >= 0) ::close(fd_);
}

void ReportServer::answer(const unsigned char* report, std::size_t length) {
    nbf::Frame request = nbf::Frame::make(report[0], length > 1 ? report[1] : 0);
    if (length > 2) std::memcpy(request.data(), report + 2, std::min(length - 2, request.payload.size()));
    const std::optional<nbf::Frame> reply = firmware_.answer(request, nowMs());
    if (!reply) return;
    // A newer reply replaces one still waiting: the host drains stale
    // reports before each request anyway.
    std::memset(reply_, 0, sizeof reply_);
    reply_[0] = reply->code;
    reply_[1] = reply->length;
    std::memcpy(reply_ + 2, reply->data(), reply->payload.size());
    pending_ = true;
    sendPending();
}

void ReportServer::sendPending() {
    if (!pending_) return;
    const ssize_t written = ::write(fd_, reply_, kReportLength);
    // EAGAIN: the host has not read the last one yet (poll says when).
    // ESHUTDOWN: the gadget is unbound, the host gone; the reply is lost
    // as it would be on a real unplug.
    if (written >= 0 || errno != EAGAIN) pending_ = false;
}

bool ReportServer::serve(const std::atomic<bool>& stop, std::string& error) {
    unsigned char report[kReportLength + 1];
    while (!stop.load()) {
        pollfd p{fd_, static_cast<short>(POLLIN | (pending_ ? POLLOUT : 0)), 0};
        const int ready = ::poll(&p, 1, kPollMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            error = std::string("poll: ") + std::strerror(errno);
            return false;
        }
        if (ready == 0) continue;
        if (p.revents & POLLOUT) sendPending();
        bool idle = !(p.revents & POLLOUT);
        if (p.revents & POLLIN) {
            const ssize_t got = ::read(fd_, report, sizeof report);
            if (got > 0) {
                answer(report, static_cast<std::size_t>(got));
                idle = false;
            }
        }
        // Nothing done (a read error or a hang-up while the controller is
        // away, on some kernels): wait for it to come back, not spin.
        if (idle) ::poll(nullptr, 0, kPollMs);
    }
    return true;
}

}  // namespace nbgadget
