// cpp-httplib in front of the Router: limits, time-outs, the worker pool,
// and the translation of its requests into the Router's plain ones.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "router.h"

namespace nbalpaca {

struct HttpLimits {
    std::size_t workers = 24;  // each keep-alive connection holds one while it lasts
    std::size_t keepAliveRequests = 10000;
    // An idle connection gives its worker back after this; also the longest
    // a stop waits for a client that keeps its connection open.
    int keepAliveSeconds = 2;
    int readSeconds = 5;  // a client that sends nothing for this long is dropped
    int writeSeconds = 5;
    std::size_t maxBody = 64 * 1024;  // larger: 413 (form bodies: 8 KiB, set inside httplib)
    int backlog = 128;
};

class HttpServer {
public:
    HttpServer(Router& router, const HttpLimits& limits = {});
    ~HttpServer();

    // The port bound (port 0: a free one), or -1 with the reason.
    int bind(const std::string& address, int port, std::string& error);
    // Serves until stop(); requests under way are answered before it returns.
    bool run();
    void stop();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
    int backlog_;
};

}  // namespace nbalpaca
