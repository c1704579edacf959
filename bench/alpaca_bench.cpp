// The Alpaca server's own cost: GET position over HTTP keep-alive
// connections on loopback, 1 and 8 clients, against a simulated focuser that
// answers at once; beside the bare library call the request makes, and the
// Router called directly (no HTTP), in the same run. Counters: requests per
// second and the latency median and 99th percentile, in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include <httplib.h>

#include "device_table.h"
#include "http_server.h"
#include "measure.h"
#include "router.h"
#include "settings_file.h"

namespace nbbench {
namespace {

using Clock = std::chrono::steady_clock;

// The server in this process, on a free port of 127.0.0.1, device 0
// connected.
class LocalServer {
public:
    LocalServer() {
        freshBus();
        plugQuiet();
        devices_.attachAll();
        if (devices_.all().empty() || devices_.all()[0]->connect() != NB_SUCCESS) return;
        std::string error;
        port_ = http_.bind("127.0.0.1", 0, error);
        if (port_ > 0)
            thread_ = std::thread([this] {
                http_.run();
                finished_ = true;
            });
    }
    ~LocalServer() {
        if (!thread_.joinable()) return;
        // stop() does nothing before run() has begun listening: repeated.
        while (!finished_) {
            http_.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        thread_.join();
    }
    bool ready() const { return port_ > 0; }
    int port() const { return port_; }
    nbalpaca::Router& router() { return router_; }
    nbalpaca::FocuserDevice& device() { return *devices_.all()[0]; }

private:
    // Declaration order matters: each of the next three objects is built on the one before it, and
    // they are destroyed in reverse.
    nbalpaca::SettingsFile settings_{""};
    nbalpaca::DeviceTable devices_{settings_, [](const std::string&) {}};
    nbalpaca::Router router_{devices_, nbalpaca::ServerInfo{"bench", "bench"}, "localhost"};
    nbalpaca::HttpServer http_{router_};
    int port_ = -1;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

constexpr const char* kPath = "/api/v1/focuser/0/position?ClientTransactionID=1";

// Keep-alive makes the timed requests reuse the connection opened by the warm-up, and TCP_NODELAY
// sends a small request at once instead of holding it back for more data.
std::unique_ptr<httplib::Client> client(int port) {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    return c;
}

// Status 200 is not enough: Alpaca reports a device error inside a 200 answer, as a nonzero
// ErrorNumber in the JSON. A request that got no answer at all gives an empty result, caught
// first.
bool answered(const httplib::Result& r) {
    return r && r->status == 200 && r->body.find("\"ErrorNumber\":0") != std::string::npos;
}

// Sorts us in place and picks by index: of 200 samples the median is element 100 and the 99th
// percentile element 198. seconds is elapsed time, not the sum of the latencies, so that requests
// running side by side raise the rate. Without samples no counter is set.
void reportLatencies(benchmark::State& state, std::vector<double>& us, double seconds) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["rps"] = seconds > 0 ? static_cast<double>(us.size()) / seconds : 0;
}

// The server is up but idle here, so the library call is measured under the same conditions as the
// requests it is compared with.
void BareGetStatus(benchmark::State& state) {
    LocalServer server;
    if (!server.ready()) return state.SkipWithError("the server did not start");
    const std::vector<int> ids = scanIds();
    NBFocuserStatus status{};
    measureLibraryCalls(state, [&] { return NBFocuserGetStatus(ids[0], &status); });
}

void RouterOnly(benchmark::State& state) {
    LocalServer server;
    if (!server.ready()) return state.SkipWithError("the server did not start");
    nbalpaca::Request request;
    request.method = "GET";
    request.path = "/api/v1/focuser/0/position";
    request.query.emplace("ClientTransactionID", "1");
    // A reading a few milliseconds old would answer without the library call
    // this is measured beside.
    nbalpaca::FocuserDevice& device = server.device();
    std::int64_t failures = 0;
    for (auto _ : state) {
        device.forgetReading();
        failures += server.router().handle(request).body.find("\"ErrorNumber\":0") == std::string::npos;
    }
    if (failures) state.SkipWithError("a request failed");
}

// One client: an iteration is one request, so the time per iteration is the
// mean latency.
void GetPositionOneClient(benchmark::State& state) {
    LocalServer server;
    if (!server.ready()) return state.SkipWithError("the server did not start");
    auto http = client(server.port());
    // The first request opens the connection; made here, its cost stays out of the samples.
    if (!answered(http->Get(kPath))) return state.SkipWithError("the warm-up request failed");
    std::vector<double> us;
    std::int64_t failures = 0;
    const auto begin = Clock::now();
    for (auto _ : state) {
        const auto start = Clock::now();
        failures += !answered(http->Get(kPath));
        // The sample ends after answered() has searched the body, so that small cost is part of
        // each latency.
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    reportLatencies(state, us, std::chrono::duration<double>(Clock::now() - begin).count());
    if (failures) state.SkipWithError("a request failed");
}

// Eight clients at once: an iteration is a round of requests from each.
void GetPositionEightClients(benchmark::State& state) {
    constexpr int kClients = 8;
    // The registered argument: with 250, one iteration is 8 * 250 = 2,000 requests, and the time
    // per iteration is that of the whole round, not of a request.
    const int perRound = static_cast<int>(state.range(0));
    LocalServer server;
    if (!server.ready()) return state.SkipWithError("the server did not start");
    std::vector<std::unique_ptr<httplib::Client>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(client(server.port()));
        if (!answered(clients.back()->Get(kPath))) return state.SkipWithError("a warm-up request failed");
    }
    std::vector<double> us;
    std::mutex usMutex;
    std::int64_t failures = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        std::vector<std::thread> threads;
        for (auto& c : clients) {
            // The raw pointer is copied into the closure because the loop variable moves on while
            // the thread runs. Each client is used by one thread at a time.
            threads.emplace_back([&, http = c.get()] {
                // Samples are gathered per thread and merged under the mutex once a round, so
                // waiting for the lock never falls inside a timed request.
                std::vector<double> mine;
                std::int64_t failed = 0;
                for (int k = 0; k < perRound; ++k) {
                    const auto start = Clock::now();
                    failed += !answered(http->Get(kPath));
                    mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                }
                std::lock_guard<std::mutex> guard(usMutex);
                us.insert(us.end(), mine.begin(), mine.end());
                failures += failed;
            });
        }
        for (auto& t : threads) t.join();
        // Adds up the rounds only, thread start and join included; the time between rounds does
        // not lower the requests per second.
        seconds += std::chrono::duration<double>(Clock::now() - begin).count();
    }
    reportLatencies(state, us, seconds);
    if (failures) state.SkipWithError("a request failed");
}

// The benchmark's own minimal client over a socket: one request written as
// prepared bytes, the answer read up to its Content-Length. It leaves out
// the client library's own time, so that what remains beside the loopback
// echo below is the server's.
class RawClient {
public:
    explicit RawClient(int port) : port_(port) { open(); }
    ~RawClient() { ::close(fd_); }
    // True when a whole answer holding want came back. A connection the
    // server has closed (after its keep-alive count) is opened again.
    bool exchange(const std::string& request, const char* want) {
        // Any failure, an answer without want included, leads to one more try on a new connection.
        // The caller's sample then covers both tries and the reconnection.
        if (once(request, want)) return true;
        ::close(fd_);
        open();
        return once(request, want);
    }

private:
    // Overwrites fd_ without closing it, so exchange() closes the old socket first. A failed
    // connect only clears ok_, and once() then returns false without sending.
    void open() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port_));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    bool once(const std::string& request, const char* want) {
        // MSG_NOSIGNAL turns a write to a connection the server has closed into an error return;
        // otherwise SIGPIPE would end the process. A partial send counts as a failure.
        if (!ok_ || ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return false;
        std::string in;
        char buffer[4096];
        // Stays npos until the header is complete, which keeps the loop reading whatever the size
        // of the pieces.
        std::size_t need = std::string::npos;
        while (need == std::string::npos || in.size() < need) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            in.append(buffer, static_cast<std::size_t>(n));
            const std::size_t end = in.find("\r\n\r\n");
            const std::size_t length = in.find("Content-Length: ");
            // The length must stand before the blank line, so a match in the body is not taken. 16
            // is the length of "Content-Length: " and 4 that of the blank line's bytes: with end
            // at 100 and a length of 93, the answer is whole at 197 bytes.
            if (end != std::string::npos && length != std::string::npos && length < end)
                need = end + 4 + std::strtoul(in.c_str() + length + 16, nullptr, 10);
        }
        return in.find(want) != std::string::npos;
    }

    int port_;
    int fd_ = -1;
    bool ok_ = false;
};

// No Connection header is needed: HTTP/1.1 keeps the connection open by default.
const std::string kRawRequest =
    std::string("GET ") + kPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: bench\r\nAccept: */*\r\n\r\n";

// Times any callable that returns true on success, so the server and the echo are measured by the
// same loop. The warm-up call is left out of the samples.
template <class Exchange>
void measureRoundTrips(benchmark::State& state, Exchange&& exchange) {
    if (!exchange()) return state.SkipWithError("the warm-up exchange failed");
    std::vector<double> us;
    std::int64_t failures = 0;
    const auto begin = Clock::now();
    for (auto _ : state) {
        const auto start = Clock::now();
        failures += !exchange();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    reportLatencies(state, us, std::chrono::duration<double>(Clock::now() - begin).count());
    if (failures) state.SkipWithError("an exchange failed");
}

void GetPositionRawClient(benchmark::State& state) {
    LocalServer server;
    if (!server.ready()) return state.SkipWithError("the server did not start");
    RawClient raw(server.port());
    measureRoundTrips(state, [&] { return raw.exchange(kRawRequest, "\"ErrorNumber\":0"); });
}

// The floor under any server here: a thread that answers each request with
// an answer of the same size, with no HTTP in between.
void LoopbackEcho(benchmark::State& state) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address is bound with port 0; getsockname then writes the port the system chose back
    // into addr.
    socklen_t length = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return state.SkipWithError("no loopback socket");
    // Holds the same "ErrorNumber":0 text that the server's answers are searched for, so the
    // client does the same work in both benchmarks.
    const std::string body =
        "{\"ClientTransactionID\":1,\"ErrorMessage\":\"\",\"ErrorNumber\":0,\"ServerTransactionID\":1,\"Value\":0}";
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nContent-Type: application/json; charset=utf-8\r\n"
                               "Keep-Alive: timeout=2, max=10000\r\n\r\n" +
                               body;
    // Serves a single connection until recv reports its end. The client waits for each answer
    // before it sends again, so requests do not run together in the buffer.
    std::thread echo([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        int yes = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        char buffer[4096];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) ::send(fd, answer.data(), answer.size(), 0);
        ::close(fd);
    });
    {
        // The inner block ends the client before the join: its destructor closes the socket, recv
        // returns 0 and the echo thread leaves its loop. Were the client still open, the join
        // would wait for ever.
        RawClient raw(ntohs(addr.sin_port));
        measureRoundTrips(state, [&] { return raw.exchange(kRawRequest, "\"ErrorNumber\":0"); });
    }
    echo.join();
    ::close(listener);
}

// The comparison table in markdown_report.cpp finds runs by these names; after a change in one
// place only, the row is silently left out.
BENCHMARK(BareGetStatus)->Name("Alpaca/BareGetStatus");
BENCHMARK(RouterOnly)->Name("Alpaca/RouterOnly");
// Much of the work happens in other threads, which the CPU time of the benchmark's own thread
// would miss; hence real time here and below.
BENCHMARK(LoopbackEcho)->Name("Alpaca/LoopbackEcho")->UseRealTime();
BENCHMARK(GetPositionRawClient)->Name("Alpaca/GetPosition/raw-client:1")->UseRealTime();
BENCHMARK(GetPositionOneClient)->Name("Alpaca/GetPosition/clients:1")->UseRealTime();
BENCHMARK(GetPositionEightClients)->Name("Alpaca/GetPosition/clients:8")->Arg(250)->UseRealTime();

}  // namespace
}  // namespace nbbench
