// Alpaca discovery: a datagram holding "alpacadiscovery1" on the discovery
// port is answered with {"AlpacaPort": N}. IPv4 (broadcast or unicast) and
// IPv6 (multicast group ff12::a1:9aca, or unicast), answered only on the
// interfaces the HTTP server listens on.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace nbalpaca {

class DiscoveryResponder {
public:
    using Log = std::function<void(const std::string&)>;

    DiscoveryResponder() = default;
    ~DiscoveryResponder();
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    // listenAddress: the HTTP server's (an IPv4 or IPv6 literal; 0.0.0.0 and
    // :: mean every interface, :: both families). False with the reason.
    bool start(const std::string& listenAddress, int discoveryPort, int alpacaPort, Log log, std::string& error);
    void stop();

private:
    void serve();

    std::vector<int> sockets_;
    std::vector<int> interfaces_;  // allowed interface indexes; empty: all
    int wake_[2] = {-1, -1};
    int alpacaPort_ = 0;
    Log log_;
    std::thread thread_;
};

}  // namespace nbalpaca
