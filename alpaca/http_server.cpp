#include "http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <httplib.h>

namespace nbalpaca {
namespace {

void parseInto(const std::string& text, Params& params) {
    httplib::Params parsed;
    httplib::detail::parse_query_text(text, parsed);
    params.insert(parsed.begin(), parsed.end());
}

bool isForm(const std::string& contentType) { return contentType.rfind("application/x-www-form-urlencoded", 0) == 0; }

}  // namespace

// A subclass only to reach the listening socket: the backlog inside the
// shared library is fixed at 5, too few for a burst of new connections.
class HttpServer::Impl : public httplib::Server {
public:
    Impl(Router& router, const HttpLimits& limits) : router_(router) {
        new_task_queue = [workers = limits.workers] { return new httplib::ThreadPool(workers); };
        set_tcp_nodelay(true);
        // Not httplib's SO_REUSEPORT: a second server on the same port
        // must fail to bind, not share the connections.
        set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        set_keep_alive_max_count(limits.keepAliveRequests);
        set_keep_alive_timeout(limits.keepAliveSeconds);
        set_read_timeout(limits.readSeconds, 0);
        set_write_timeout(limits.writeSeconds, 0);
        set_payload_max_length(limits.maxBody);
        const Handler handler = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
        // One pattern for everything: the Router does the routing.
        const std::string all = ".*";
        Get(all, handler);
        Put(all, handler);
        Post(all, handler);
        Delete(all, handler);
        Patch(all, handler);
        Options(all, handler);
        set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.status = 500;
            res.set_content("internal error\n", "text/plain; charset=utf-8");
        });
        set_error_handler(HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return HandlerResponse::Unhandled;
            const char* text = res.status == 413   ? "request too large\n"
                               : res.status == 414 ? "URL too long\n"
                                                   : "bad request\n";
            res.set_content(text, "text/plain; charset=utf-8");
            return HandlerResponse::Handled;
        }));
    }

    void widenBacklog(int backlog) { ::listen(svr_sock_, backlog); }

private:
    void serve(const httplib::Request& req, httplib::Response& res) {
        Request request;
        request.method = req.method;
        request.path = req.path;
        const std::string contentType = req.get_header_value("Content-Type");
        // httplib merges the form into the query's params; take them apart.
        const std::size_t question = req.target.find('?');
        if (question != std::string::npos) parseInto(req.target.substr(question + 1), request.query);
        if (isForm(contentType)) parseInto(req.body, request.form);
        request.body = req.body;
        request.contentType = contentType;
        request.host = req.get_header_value("Host");
        request.origin = req.get_header_value("Origin");
        request.requestedWith = req.get_header_value("X-Requested-With");
        Answer answer = router_.handle(request);
        res.status = answer.status;
        for (auto& [name, value] : answer.headers) res.set_header(name, value);
        res.set_content(std::move(answer.body), answer.contentType);
    }

    Router& router_;
};

HttpServer::HttpServer(Router& router, const HttpLimits& limits) : impl_(std::make_unique<Impl>(router, limits)) {
    backlog_ = limits.backlog;
}

HttpServer::~HttpServer() = default;

int HttpServer::bind(const std::string& address, int port, std::string& error) {
    int bound = -1;
    if (port == 0)
        bound = impl_->bind_to_any_port(address);
    else if (impl_->bind_to_port(address, port))
        bound = port;
    if (bound <= 0) {
        error = "cannot listen on " + address + " port " + std::to_string(port) +
                " (the address is not this computer's, or the port is taken)";
        return -1;
    }
    impl_->widenBacklog(backlog_);
    return bound;
}

bool HttpServer::run() { return impl_->listen_after_bind(); }

void HttpServer::stop() { impl_->stop(); }

}  // namespace nbalpaca
