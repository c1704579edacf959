/*
 * Runs the server program as a child process and talks to it over HTTP. The constructor starts it
 * on a port of its own choosing and learns that port from the first line of its stdout; clients
 * are then made for that port. stop() ends it with SIGTERM, returns its status and collects its
 * stderr, so the error text is complete only after that call. The destructor kills whatever was
 * not stopped.
 */
#include "server_process.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace nbtest {
namespace {

constexpr int kStartGuardMs = 15000;
constexpr int kStopGuardMs = 15000;

// Reads until end of file, an error or, on a non-blocking descriptor, until nothing is waiting.
void readAvailable(int fd, std::string& out) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

TempDir::TempDir() {
    char pattern[] = "/tmp/nbfocuser-alpaca-test-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array.
    path_ = ::mkdtemp(pattern);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// With sin_port left at 0 the kernel picks a free port, which getsockname reads back in network
// byte order.
int freeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

ServerProcess::ServerProcess(const std::string& config, std::vector<std::string> extra,
                             const std::vector<std::pair<std::string, std::string>>& environment,
                             bool withoutFileOverride) {
    discoveryPort_ = freeUdpPort();
    std::vector<std::string> args = {NBFOCUSER_ALPACA_PATH,          "--port",   "0",   "--discovery-port",
                                     std::to_string(discoveryPort_), "--config", config};
    // The extra arguments follow the fixed ones.
    args.insert(args.end(), extra.begin(), extra.end());
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        // Root opens files whatever their mode. Dropping both capabilities from the bounding set
        // means execv cannot grant them again; if that fails the child exits and the server never
        // starts.
        if (withoutFileOverride && ::geteuid() == 0 &&
            (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE) != 0 || ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH) != 0))
            ::_exit(126);
        std::vector<char*> argv;
        // The pointers lead into args, which stays alive in the child until execv.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    errFd_ = err[0];
    ::fcntl(errFd_, F_SETFL, O_NONBLOCK);
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartGuardMs);
    // The first line may arrive in pieces. Polling in steps of 100 ms keeps the deadline in force,
    // and a server that exits early ends the loop by end of file.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c[256];
        const ssize_t n = ::read(out[0], c, sizeof c);
        if (n <= 0) break;
        line.append(c, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const std::string prefix = "listening on http://127.0.0.1:";
    // port_ is set only when the line has the expected start; atoi stops at the first character
    // that is no digit.
    if (line.rfind(prefix, 0) == 0) port_ = std::atoi(line.c_str() + prefix.size());
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (errFd_ >= 0) ::close(errFd_);
}

int ServerProcess::stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGuardMs);
    pid_t done = 0;
    // WNOHANG returns 0 while the child still runs, so the loop can give up at the deadline.
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    // Marks the child as reaped: a second stop() returns -1, and the destructor sends no signal to
    // a number the system may have reused.
    pid_ = -1;
    readAvailable(errFd_, errors_);
    // A server killed after the deadline gives 128 + 9 = 137, so a hang never looks like a clean
    // 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::unique_ptr<httplib::Client> ServerProcess::client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    c->set_read_timeout(20, 0);  // a hang guard only
    return c;
}

namespace {
AlpacaAnswer answerOf(const httplib::Result& result) {
    AlpacaAnswer answer;
    if (!result) return answer;
    answer.status = result->status;
    answer.text = result->body;
    answer.body = nlohmann::json::parse(result->body, nullptr, false);
    // Null instead of discarded, so that a test can index a body that was not JSON without an
    // exception.
    if (answer.body.is_discarded()) answer.body = nullptr;
    return answer;
}
}  // namespace

AlpacaAnswer alpacaGet(httplib::Client& client, const std::string& path) { return answerOf(client.Get(path.c_str())); }

AlpacaAnswer alpacaPut(httplib::Client& client, const std::string& path, const std::string& form) {
    return answerOf(client.Put(path.c_str(), form, "application/x-www-form-urlencoded"));
}

std::string member(int n, const std::string& name) { return "/api/v1/focuser/" + std::to_string(n) + "/" + name; }

}  // namespace nbtest
