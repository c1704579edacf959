// A plain TCP connection to the server, closed with the object: for bytes
// no HTTP client would send, and for watching what the server has read.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace nbtest {

class Connection {
public:
    // from: the local address, another of the loopback net for a second peer.
    explicit Connection(int port, const char* from = nullptr) : port_(port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Connection() { ::close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    // False once the server has closed or reset the connection.
    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Everything until the server closes, or until waitMs passes without a byte.
    std::string readAll(int waitMs = 5000) {
        std::string in;
        char buffer[8192];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, waitMs) <= 0) return in;
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                return in;
            }
            in.append(buffer, static_cast<std::size_t>(n));
        }
    }
    bool closedByServer() const { return closed_; }
    // Whether anything (bytes or the server's close) waits to be read now.
    bool answered() {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    // Whether the server's end has taken every byte sent so far out of its
    // receive queue, as the kernel's table of IPv4 TCP sockets shows it:
    // then the server holds the request, not the kernel.
    bool serverHasReadAll() const {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
        char wanted[64];
        // The server's end: local address the server's port, remote ours.
        std::snprintf(wanted, sizeof wanted, "0100007F:%04X %08X:%04X", unsigned(port_),
                      unsigned(local.sin_addr.s_addr), unsigned(ntohs(local.sin_port)));
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the heading
        while (std::getline(table, line)) {
            const std::size_t at = line.find(wanted);
            if (at == std::string::npos) continue;
            // "LOCAL REMOTE ST TX:RX": the receive queue follows the colon.
            std::istringstream rest(line.substr(at + std::string(wanted).size()));
            std::string state, queues;
            rest >> state >> queues;
            const std::size_t colon = queues.find(':');
            return colon != std::string::npos && std::stoul(queues.substr(colon + 1), nullptr, 16) == 0;
        }
        return false;
    }

private:
    int port_;
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
};

}  // namespace nbtest
