#include "http_server.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "http_request.h"

namespace nbalpaca {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using beast::error_code;

// Every answer's body is a span over memory the session (or a file held for
// the server's life) owns: the serializer sends header and body in one
// gather write.
using Response = http::response<http::span_body<const char>>;

// Each thread runs an io_context of its own, and a connection stays on the
// one it was accepted onto: its handlers never meet another thread's, so
// they need no strand, and no completion is handed from the thread that
// waited on epoll to one that runs it. The executor by its concrete type:
// the type-erased any_io_executor costs a copy and a look-up on every
// operation. A plain socket and one timer per connection rather than
// beast::tcp_stream, whose timer is armed and cancelled for every read and
// write (session's deadlineIn()).
using Executor = net::io_context::executor_type;
using Socket = net::basic_stream_socket<tcp, Executor>;
using Timer = net::basic_waitable_timer<std::chrono::steady_clock, net::wait_traits<std::chrono::steady_clock>, Executor>;
using WorkGuard = net::executor_work_guard<Executor>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFirstReadBytes = 4096;
// A refused request's unread rest is read and dropped, so that closing
// does not reset the connection before the client has read the refusal.
constexpr std::size_t kDrainBytes = 64 * 1024;
constexpr std::chrono::seconds kDrainTimeout{2};
// The kernel's buffers of one connection, fixed (the kernel doubles them):
// left to grow on their own, a client that pipelines requests and never
// reads could hold megabytes of answers in each. Requests are small, and
// the largest answer (the chart library, 130 KB) takes a few writes.
constexpr int kSendBufferBytes = 64 * 1024;
constexpr int kReceiveBufferBytes = 32 * 1024;

// One per core the process may run on (taskset, systemd's CPUAffinity=).
std::size_t defaultThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                   : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(static_cast<std::size_t>(cores), 2, 8);
}

bool iequals(std::string_view a, std::string_view b) { return beast::iequals(a, b); }

// Errors of the request's own bytes (answered 400), as against a client
// that went away or ran out of time (closed without an answer).
bool isMalformed(const error_code& ec) {
    return ec.category() == make_error_code(http::error::bad_method).category() && ec != http::error::end_of_stream &&
           ec != http::error::partial_message;
}

const char kRefusal503[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 35\r\n"
    "Connection: close\r\n\r\ntoo many connections; try it later\n";

}  // namespace

class Session;

class HttpServer::Impl {
public:
    Impl(Router& routerToServe, const HttpLimits& limitsToKeep)
        : router(routerToServe),
          limits(limitsToKeep),
          contexts_(makeContexts(limits.threads ? limits.threads : defaultThreads())),
          acceptor_(contexts_.front()->get_executor()),
          retry_(acceptor_.get_executor()) {
        for (auto& context : contexts_) guards_.emplace_back(context->get_executor());
    }

    int bind(const std::string& address, int port, std::string& error);
    bool run();
    void stop();

    // Session's end: the counts it held.
    void release(Session* session, const net::ip::address& peer);
    bool stopping() const { return stopping_.load(std::memory_order_relaxed); }

    Router& router;
    const HttpLimits limits;

private:
    void accept();
    void admit(Socket socket, const net::ip::address& peer);

    // Taken per connection, never per request. Declared before the
    // io_context, whose end destroys sessions still queued.
    std::mutex connectionsMutex_;
    std::map<Session*, std::weak_ptr<Session>> sessions_;  // under connectionsMutex_
    std::map<net::ip::address, std::size_t> perAddress_;   // under connectionsMutex_
    std::atomic<bool> stopping_{false};

    static std::vector<std::unique_ptr<net::io_context>> makeContexts(std::size_t count) {
        std::vector<std::unique_ptr<net::io_context>> contexts;
        for (std::size_t i = 0; i < count; ++i) contexts.push_back(std::make_unique<net::io_context>(1));
        return contexts;
    }

    std::vector<std::unique_ptr<net::io_context>> contexts_;
    // Keep each thread's run() going while its context has no connection;
    // released by stop().
    std::vector<WorkGuard> guards_;  // under connectionsMutex_
    std::size_t nextContext_ = 0;    // of the accept in flight, on the acceptor's thread
    tcp::acceptor acceptor_;
    net::steady_timer retry_;  // after a failed accept (no descriptor left)
    tcp::endpoint peer_;       // of the one accept in flight
};

// One connection: reads a request, answers it, and reads the next, one at
// a time, so that pipelined requests are answered in order. Everything runs
// on the connection's strand.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(Socket&& socket, HttpServer::Impl& server, net::ip::address peer)
        : socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          server_(server),
          limits_(server.limits),
          peer_(std::move(peer)),
          buffer_(server.limits.maxHeaderBytes + kFirstReadBytes) {}

    ~Session() { server_.release(this, peer_); }

    void start() {
        // Its own writes are tried at once and never block (written()).
        error_code ignored;
        socket_.non_blocking(true, ignored);
        net::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->next(); });
    }

    // For a stop: an idle connection is closed now, a busy one after its answer.
    void closeIfIdle() {
        net::post(socket_.get_executor(), [self = shared_from_this()] {
            if (self->idle_) self->close();
        });
    }

private:
    void next() {
        if (server_.stopping()) return close();
        if (buffer_.size() > 0) return begin();  // pipelined
        idle_ = true;
        deadlineIn(limits_.idleTimeout);
        socket_.async_read_some(buffer_.prepare(kFirstReadBytes),
                                [self = shared_from_this()](const error_code& ec, std::size_t n) {
                                    self->idle_ = false;
                                    if (ec) return self->close();
                                    self->buffer_.commit(n);
                                    self->begin();
                                });
    }

    void begin() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits_.maxHeaderBytes));
        parser_->body_limit(limits_.maxBodyBytes);
        headerChecked_ = false;
        waiting_ = false;
        parse();
    }

    // Parses what the buffer holds: a request that came whole is served
    // without another operation on the socket or its timer.
    void parse() {
        while (!parser_->is_done() && buffer_.size() > 0) {
            error_code ec;
            const std::size_t used = parser_->put(buffer_.data(), ec);
            buffer_.consume(used);
            if (ec == http::error::need_more) break;
            if (ec) return failed(ec);
            if (parser_->is_header_done() && !headerChecked_) {
                headerChecked_ = true;
                if (!checkHeader()) return;
                if (!parser_->is_done() && iequals(parser_->get()[http::field::expect], "100-continue"))
                    return sendContinue();
            }
            if (used == 0) break;
        }
        if (parser_->is_done()) return serve();
        readMore();
    }

    void readMore() {
        if (!waiting_) {
            // The request's deadline runs from its first byte to its last.
            waiting_ = true;
            deadlineIn(limits_.requestTimeout);
        }
        const std::size_t room = buffer_.max_size() - buffer_.size();
        if (room == 0) return failed(http::error::header_limit);
        socket_.async_read_some(buffer_.prepare(std::min(room, kFirstReadBytes)),
                                [self = shared_from_this()](const error_code& ec, std::size_t n) {
                                    if (ec == net::error::eof && self->parser_->got_some())
                                        return self->close();  // cut off mid-request
                                    if (ec) return self->close();
                                    self->buffer_.commit(n);
                                    self->parse();
                                });
    }

    // False when the request was refused.
    bool checkHeader() {
        const auto& request = parser_->get();
        if (request.target().size() > limits_.maxUrlBytes) {
            refuse(414, "URL too long\n");
            return false;
        }
        std::size_t fields = 0, lengths = 0;
        for (const auto& field : request) {
            ++fields;
            lengths += field.name() == http::field::content_length;
        }
        if (fields > limits_.maxHeaderFields) {
            refuse(431, "too many header fields\n");
            return false;
        }
        if (lengths > 1) {
            refuse(400, "bad request: more than one Content-Length\n");
            return false;
        }
        return true;
    }

    // For a client that waits for it before sending its body.
    void sendContinue() {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        deadlineIn(limits_.requestTimeout);
        waiting_ = true;
        net::async_write(socket_, net::buffer(kContinue, sizeof kContinue - 1),
                         [self = shared_from_this()](const error_code& e, std::size_t) {
                             if (e) return self->close();
                             self->parse();
                         });
    }

    void failed(const error_code& ec) {
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
            return refuse(requestLineTooLong() ? 414 : 431, requestLineTooLong() ? "URL too long\n"
                                                                                  : "request header too large\n");
        if (ec == http::error::body_limit) return refuse(413, "request too large\n");
        if (isMalformed(ec)) return refuse(400, "bad request: " + ec.message() + "\n");
        close();  // gone, reset, or past its deadline
    }

    // After a header too large: whether it was its first line alone (the
    // parser has taken no target yet).
    bool requestLineTooLong() const { return parser_ && parser_->get().target().empty(); }

    void serve() {
        auto& message = parser_->get();
        Answer answer;
        try {
            answer = server_.router.handle(routerRequest(message));
        } catch (const std::exception&) {
            answer = textAnswer(500, "internal error\n");
        }
        const bool keepAlive = message.keep_alive() && !server_.stopping();
        respond(std::move(answer), keepAlive, message.method() == http::verb::head, message.version());
    }

    void refuse(int status, std::string text) {
        Answer answer = textAnswer(status, std::move(text));
        respond(std::move(answer), false, false, 11);
    }

    void respond(Answer answer, bool keepAlive, bool head, unsigned version) {
        answer_ = std::move(answer);
        parser_.reset();
        const std::string& body = answer_.sharedBody ? *answer_.sharedBody : answer_.body;
        response_.emplace();
        Response& response = *response_;
        response.version(version);
        response.result(static_cast<unsigned>(answer_.status));
        response.set(http::field::content_type, answer_.contentType);
        for (const auto& [name, value] : answer_.headers) response.insert(name, value);
        response.content_length(body.size());
        response.keep_alive(keepAlive);
        if (!head) response.body() = {body.data(), body.size()};
        // Written at once when the socket takes it, as it nearly always
        // does; only the rest waits for the socket, under the deadline.
        serializer_.emplace(response);
        error_code ec;
        while (!serializer_->is_done() && !ec) http::write_some(socket_, *serializer_, ec);
        if (!ec) return written(keepAlive);
        if (ec != net::error::would_block && ec != net::error::try_again) return close();
        deadlineIn(limits_.requestTimeout);  // a client that does not read is closed at it
        http::async_write(socket_, *serializer_,
                          [self = shared_from_this(), keepAlive](const error_code& e, std::size_t) {
                              if (e) return self->close();
                              self->written(keepAlive);
                          });
    }

    void written(bool keepAlive) {
        serializer_.reset();
        response_.reset();
        answer_ = Answer{};
        if (!keepAlive) return drainAndClose();
        // A pipelined request goes through the strand's queue, not deeper
        // into this stack.
        if (buffer_.size() > 0)
            return net::post(socket_.get_executor(), [self = shared_from_this()] { self->next(); });
        next();
    }

    // Half-closes, then drops what the client still sends (up to a bound,
    // for a short time) before closing.
    void drainAndClose() {
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        buffer_.clear();
        deadlineIn(kDrainTimeout);
        drain();
    }

    void drain() {
        socket_.async_read_some(buffer_.prepare(kFirstReadBytes),
                                [self = shared_from_this()](const error_code& ec, std::size_t n) {
                                    self->drained_ += n;
                                    if (ec || self->drained_ > kDrainBytes) return self->close();
                                    self->drain();
                                });
    }

    void close() {
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);  // what waits on it ends with operation_aborted
        timer_.cancel();
        closed_ = true;
    }

    // The connection's one deadline, moved by each phase (idle, request,
    // write, drain). The timer is not re-armed, nor its wait cancelled, for
    // each move: when it fires before the deadline it waits again for the
    // rest, so that a request costs no timer operation, and it is re-armed
    // only for a deadline earlier than the one it waits for.
    void deadlineIn(Clock::duration timeout) {
        deadline_ = Clock::now() + timeout;
        if (!timerWaiting_ || deadline_ < timer_.expiry()) arm();
    }

    void arm() {
        timerWaiting_ = true;
        timer_.expires_at(deadline_);  // an earlier wait ends with operation_aborted
        timer_.async_wait([self = shared_from_this()](const error_code& ec) {
            if (ec) return;  // re-armed, or closed
            self->timerWaiting_ = false;
            if (self->closed_) return;
            if (Clock::now() < self->deadline_) return self->arm();
            self->close();  // past its deadline: the read or write under way ends
        });
    }

    Socket socket_;
    Timer timer_;
    Clock::time_point deadline_{};
    bool timerWaiting_ = false;
    bool closed_ = false;
    HttpServer::Impl& server_;
    const HttpLimits& limits_;
    const net::ip::address peer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Answer answer_;  // owns the body of the answer being written
    std::optional<Response> response_;
    std::optional<http::response_serializer<http::span_body<const char>>> serializer_;
    bool idle_ = false;
    bool headerChecked_ = false;
    bool waiting_ = false;  // the request's deadline is set
    std::size_t drained_ = 0;
};

int HttpServer::Impl::bind(const std::string& address, int port, std::string& error) {
    error_code ec;
    net::ip::address ip = net::ip::make_address(address, ec);
    if (ec) {
        // A name, looked up once here.
        tcp::resolver resolver(*contexts_.front());
        const auto found = resolver.resolve(address, std::to_string(port), tcp::resolver::passive, ec);
        if (!ec && !found.empty()) ip = found.begin()->endpoint().address();
    }
    const tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    if (!ec) acceptor_.open(endpoint.protocol(), ec);
    // Not SO_REUSEPORT: a second server on the same port must fail to bind,
    // not share the connections.
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec && ip.is_v6()) acceptor_.set_option(net::ip::v6_only(false), ec);  // "::" takes IPv4 too
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + address + " port " + std::to_string(port) +
                " (the address is not this computer's, or the port is taken)";
        error_code ignored;
        acceptor_.close(ignored);
        return -1;
    }
    return acceptor_.local_endpoint().port();
}

bool HttpServer::Impl::run() {
    net::post(acceptor_.get_executor(), [this] { accept(); });
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < contexts_.size(); ++i) threads.emplace_back([this, i] { contexts_[i]->run(); });
    contexts_.front()->run();
    for (auto& thread : threads) thread.join();
    return true;
}

void HttpServer::Impl::stop() {
    std::vector<std::shared_ptr<Session>> live;
    {
        std::lock_guard<std::mutex> guard(connectionsMutex_);
        stopping_ = true;
        for (auto& work : guards_) work.reset();
        for (auto& [raw, weak] : sessions_)
            if (auto session = weak.lock()) live.push_back(std::move(session));
    }
    net::post(acceptor_.get_executor(), [this] {
        error_code ignored;
        acceptor_.close(ignored);
        retry_.cancel();
    });
    for (auto& session : live) session->closeIfIdle();
}

void HttpServer::Impl::accept() {
    if (stopping() || !acceptor_.is_open()) return;
    // Connections go to the threads in turn.
    auto& context = *contexts_[nextContext_];
    nextContext_ = (nextContext_ + 1) % contexts_.size();
    acceptor_.async_accept(context.get_executor(), peer_, [this](const error_code& ec, Socket socket) {
        if (ec == net::error::operation_aborted || stopping()) return;
        if (ec) {
            // Out of descriptors, say: try again shortly, not in a loop.
            retry_.expires_after(std::chrono::milliseconds(100));
            retry_.async_wait([this](const error_code& e) {
                if (!e) accept();
            });
            return;
        }
        admit(std::move(socket), peer_.address());
        accept();
    });
}

void HttpServer::Impl::admit(Socket socket, const net::ip::address& peer) {
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    socket.set_option(net::socket_base::send_buffer_size(kSendBufferBytes), ignored);
    socket.set_option(net::socket_base::receive_buffer_size(kReceiveBufferBytes), ignored);
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> guard(connectionsMutex_);
        if (stopping_) return;
        std::size_t& fromPeer = perAddress_[peer];
        if (sessions_.size() < limits.maxConnections && fromPeer < limits.maxConnectionsPerAddress) {
            ++fromPeer;
            session = std::make_shared<Session>(std::move(socket), *this, peer);
            sessions_.emplace(session.get(), session);
        } else if (fromPeer == 0) {
            perAddress_.erase(peer);
        }
    }
    if (session) return session->start();
    // Refused: the answer fits the empty socket buffer, so one write that
    // does not wait; what the client sent already is read first, so that
    // the close does not reset the connection over the answer.
    socket.non_blocking(true, ignored);
    char scratch[4096];
    socket.read_some(net::buffer(scratch), ignored);
    socket.write_some(net::buffer(kRefusal503, sizeof kRefusal503 - 1), ignored);
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
}

void HttpServer::Impl::release(Session* session, const net::ip::address& peer) {
    std::lock_guard<std::mutex> guard(connectionsMutex_);
    sessions_.erase(session);
    const auto it = perAddress_.find(peer);
    if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
}

HttpServer::HttpServer(Router& router, const HttpLimits& limits) : impl_(std::make_unique<Impl>(router, limits)) {}

HttpServer::~HttpServer() = default;

int HttpServer::bind(const std::string& address, int port, std::string& error) {
    return impl_->bind(address, port, error);
}

bool HttpServer::run() { return impl_->run(); }

void HttpServer::stop() { impl_->stop(); }

}  // namespace nbalpaca
