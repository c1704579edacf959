// Boost.Beast in front of the Router: a small fixed number of threads, each
// running an io_context of its own with the connections dealt to it at the
// accept, every connection served asynchronously, with deadlines
// and limits on every request; the translation of Beast's requests into the
// Router's plain ones is in http_request.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "router.h"

namespace nbalpaca {

struct HttpLimits {
    std::size_t threads = 0;  // 0: one per core, at least 2, at most 8
    // From the first byte of a request to its last; past it the connection
    // is closed. Also the deadline of writing an answer.
    std::chrono::seconds requestTimeout{10};
    // An idle keep-alive connection (Alpaca clients poll every 1 to 2 s).
    std::chrono::seconds idleTimeout{15};
    std::size_t maxHeaderBytes = 16 * 1024;  // request line and header fields: 431 (414 for the line)
    std::size_t maxHeaderFields = 100;       // 431
    std::size_t maxUrlBytes = 8 * 1024;      // 414
    std::size_t maxBodyBytes = 8 * 1024;     // 413, chunked or not
    std::size_t maxConnections = 1024;       // in all; beyond: 503 and closed
    std::size_t maxConnectionsPerAddress = 256;
};

class HttpServer {
public:
    HttpServer(Router& router, const HttpLimits& limits = {});
    ~HttpServer();

    // The port bound (port 0: a free one), or -1 with the reason.
    int bind(const std::string& address, int port, std::string& error);
    // Serves until stop(); requests under way are answered before it returns.
    bool run();
    // From any thread, also before run(): no more connections; idle ones are
    // closed, the others after their answer.
    void stop();

    class Impl;  // http_server.cpp; named here for its sessions

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace nbalpaca
