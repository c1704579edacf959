/*
 * Answers UDP discovery queries with the port of the HTTP server. start() turns the listen address
 * into the socket families to open and the interfaces to answer on, opens the sockets, then a wake
 * pipe, and last starts the thread that runs serve(). That thread sleeps in poll() until a query
 * or a byte on the pipe arrives, and replies to the sender through the socket the query came in
 * on. It uses the members without a lock: start() fills them before the thread exists, and stop()
 * joins it before closing anything.
 */
#include "discovery.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

namespace nbalpaca {
namespace {

constexpr char kQuery[] = "alpacadiscovery1";
constexpr char kGroup[] = "ff12::a1:9aca";

std::string lastError() { return std::strerror(errno); }

int openSocket(int family, int port, std::string& error) {
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = "discovery socket: " + lastError();
        return -1;
    }
    int yes = 1;
    // Several Alpaca servers of one user share the discovery port. Not
    // SO_REUSEADDR, which lets any user bind beside them and take the
    // queries: Linux shares a SO_REUSEPORT port only among sockets of the
    // same effective user.
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    int rc;
    if (family == AF_INET) {
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
        // Makes recvmsg() deliver the arrival interface as control data. Without it serve() would
        // see interface 0 for each query and, when limited to certain interfaces, answer none.
        setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } else {
        // For "::" start() opens an IPv4 socket on the same port too; this keeps IPv4 datagrams
        // off the IPv6 one, so each family arrives on its own socket.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
        setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &yes, sizeof yes);
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_port = htons(static_cast<std::uint16_t>(port));
        addr.sin6_addr = in6addr_any;
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    if (rc != 0) {
        // The text is built before close(), which may overwrite errno.
        error = "discovery port " + std::to_string(port) + ": " + lastError();
        ::close(fd);
        return -1;
    }
    return fd;
}

// The interface that holds the address, or 0.
int interfaceOf(int family, const void* address) {
    // address must point to an in_addr for AF_INET and to an in6_addr otherwise, since the family
    // alone decides how many bytes are compared.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    int index = 0;
    for (ifaddrs* a = list; a && !index; a = a->ifa_next) {
        // getifaddrs() lists interfaces without an address with a null ifa_addr.
        if (!a->ifa_addr || a->ifa_addr->sa_family != family) continue;
        const bool same =
            family == AF_INET
                ? std::memcmp(&reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, address, sizeof(in_addr)) == 0
                : std::memcmp(&reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, address, sizeof(in6_addr)) == 0;
        // if_nametoindex() gives 0 when the interface has just gone; the loop then goes on as if
        // nothing had matched.
        if (same) index = static_cast<int>(if_nametoindex(a->ifa_name));
    }
    freeifaddrs(list);
    return index;
}

// Joins the group on every multicast interface allowed (all when empty).
void joinGroup(int fd, const std::vector<int>& allowed) {
    in6_addr group{};
    inet_pton(AF_INET6, kGroup, &group);
    struct if_nameindex* names = if_nameindex();
    if (!names) return;
    // The array ends with an entry whose index is 0.
    for (struct if_nameindex* n = names; n->if_index != 0; ++n) {
        const int index = static_cast<int>(n->if_index);
        if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), index) == allowed.end()) continue;
        ipv6_mreq request{};
        request.ipv6mr_multiaddr = group;
        request.ipv6mr_interface = n->if_index;
        setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request);  // fails where no multicast: fine
    }
    if_freenameindex(names);
}

}  // namespace

// A std::thread destroyed while joinable ends the process, so the thread is stopped and joined
// first.
DiscoveryResponder::~DiscoveryResponder() { stop(); }

bool DiscoveryResponder::start(const std::string& listenAddress, int discoveryPort, int alpacaPort, Log log,
                               std::string& error) {
    alpacaPort_ = alpacaPort;
    log_ = std::move(log);
    in_addr v4{};
    in6_addr v6{};
    bool useV4 = false, useV6 = false;
    if (inet_pton(AF_INET, listenAddress.c_str(), &v4) == 1) {
        useV4 = true;
        // A wildcard address adds nothing, and an empty interfaces_ means every interface. A
        // specific one adds a single index, or 0 when no interface holds it.
        if (v4.s_addr != htonl(INADDR_ANY)) interfaces_.push_back(interfaceOf(AF_INET, &v4));
    } else if (inet_pton(AF_INET6, listenAddress.c_str(), &v6) == 1) {
        useV6 = true;
        if (IN6_IS_ADDR_UNSPECIFIED(&v6))
            useV4 = true;  // the HTTP server takes IPv4 on :: too
        else
            interfaces_.push_back(interfaceOf(AF_INET6, &v6));
    } else {
        error = "discovery needs --listen to be an address, not '" + listenAddress + "'";
        return false;
    }
    // The 0 must not get through: serve() also starts from 0 when a datagram carries no interface,
    // so the two would match.
    if (!interfaces_.empty() && interfaces_[0] == 0) {
        error = "no interface holds " + listenAddress;
        return false;
    }
    for (int family : {AF_INET, AF_INET6}) {
        if ((family == AF_INET && !useV4) || (family == AF_INET6 && !useV6)) continue;
        const int fd = openSocket(family, discoveryPort, error);
        if (fd < 0) {
            // When the second family fails, the first one's socket is already in sockets_; stop()
            // closes it. No thread runs yet, so nothing is joined, and error keeps the reason
            // openSocket() gave.
            stop();
            return false;
        }
        if (family == AF_INET6) joinGroup(fd, interfaces_);
        sockets_.push_back(fd);
    }
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        error = "discovery: " + lastError();
        stop();
        return false;
    }
    // Started last, once sockets_, interfaces_ and wake_ are complete, because serve() reads them
    // unlocked.
    thread_ = std::thread([this] { serve(); });
    return true;
}

void DiscoveryResponder::stop() {
    // Not joinable before a start, after a failed one or after an earlier stop(), so a repeated
    // call does nothing.
    if (thread_.joinable()) {
        const char byte = 0;
        (void)!::write(wake_[1], &byte, 1);
        thread_.join();
    }
    // Closed only after the join: a descriptor closed under the running thread could be reused by
    // the process and then polled or read by serve().
    for (int fd : sockets_) ::close(fd);
    sockets_.clear();
    for (int& fd : wake_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void DiscoveryResponder::serve() {
    // Built once, as the port does not change while the thread runs: 11111 gives
    // {"AlpacaPort":11111}.
    const std::string reply = nlohmann::json{{"AlpacaPort", alpacaPort_}}.dump();
    std::vector<pollfd> fds;
    for (int fd : sockets_) fds.push_back({fd, POLLIN, 0});
    // The pipe's read end must stay last: the stop check uses fds.back() and the socket loop
    // leaves out the final entry. With two sockets there are three entries, and i takes 0 and 1.
    fds.push_back({wake_[0], POLLIN, 0});
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            log_("discovery stopped: " + lastError());
            return;
        }
        // The byte is never read; any event on the pipe ends the thread, ahead of queries still
        // waiting.
        if (fds.back().revents) return;
        for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            char data[512];
            sockaddr_storage from{};
            alignas(cmsghdr) char control[256];
            iovec io{data, sizeof data};
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            // poll() can report a datagram that the kernel then drops, for a bad checksum say. A
            // blocking receive would wait there and leave the stop byte unseen.
            const ssize_t n = ::recvmsg(fds[i].fd, &message, MSG_DONTWAIT);
            // A failed receive gives -1 and falls out here too, before data is looked at. The
            // query is 16 bytes without its final NUL; a longer datagram that begins with them is
            // also answered.
            if (n < static_cast<ssize_t>(sizeof kQuery - 1) || std::memcmp(data, kQuery, sizeof kQuery - 1) != 0)
                continue;
            // Stays 0 when no packet information came, which matches no allowed interface.
            int arrivedOn = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                    arrivedOn = reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_ifindex;
                if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO)
                    arrivedOn = static_cast<int>(reinterpret_cast<in6_pktinfo*>(CMSG_DATA(c))->ipi6_ifindex);
            }
            if (!interfaces_.empty() &&
                std::find(interfaces_.begin(), interfaces_.end(), arrivedOn) == interfaces_.end())
                continue;
            ::sendto(fds[i].fd, reply.data(), reply.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                     message.msg_namelen);
        }
    }
}

}  // namespace nbalpaca
