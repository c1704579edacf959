// nbfocuser-alpaca: the attached focusers for every ASCOM Alpaca client.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <netdb.h>

#include <strings.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "device_table.h"
#include "discovery.h"
#include "http_server.h"
#include "man_page.h"
#include "options.h"
#include "router.h"
#include "settings_file.h"
#include "simulation.h"
#include "simulation_control.h"

namespace {

constexpr const char* kProgram = "nbfocuser-alpaca";

void logLine(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
    std::fflush(stderr);
}

// The host name with its domain when one is known: gethostname() if it holds
// a dot, else the canonical name the resolver gives it (/etc/hosts on most
// systems). A resolver that does not answer within a second costs the
// domain, not the start.
std::string hostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    const std::string shortName = name;
    if (shortName.find('.') != std::string::npos) return shortName;
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::string> canonical;
    };
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, shortName] {
        addrinfo hints{};
        hints.ai_flags = AI_CANONNAME;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        std::string canonical;
        if (getaddrinfo(shortName.c_str(), nullptr, &hints, &found) == 0) {
            if (found && found->ai_canonname) canonical = found->ai_canonname;
            freeaddrinfo(found);
        }
        std::lock_guard<std::mutex> guard(lookup->mutex);
        lookup->canonical = canonical;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(lookup->mutex);
    lookup->done.wait_for(lock, std::chrono::seconds(1), [&] { return lookup->canonical.has_value(); });
    // Only a longer form of this very name: a resolver's answer for
    // another name would widen the rule.
    const std::string canonical = lookup->canonical.value_or("");
    if (canonical.size() > shortName.size() + 1 && canonical[shortName.size()] == '.' &&
        strncasecmp(canonical.c_str(), shortName.c_str(), shortName.size()) == 0)
        return canonical;
    return shortName;
}

std::string sdkVersion() {
    char text[64] = {};
    NBFocuserGetSDKVersion(text);
    return text;
}

std::string urlHost(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// SIGINT and SIGTERM are blocked everywhere (main() did it before any
// thread) and taken here, outside any signal handler, from before the first
// file is read. Until the server serves, nothing is under way that a
// client would miss and nothing is unsaved: the process ends at once, once
// no settings are being written. Then the server is stopped, once: a stop
// holds also when it comes before run() has begun.
class SignalWatch {
public:
    SignalWatch()
        : thread_([this] {
              sigset_t set;
              sigemptyset(&set);
              sigaddset(&set, SIGINT);
              sigaddset(&set, SIGTERM);
              int signal = 0;
              sigwait(&set, &signal);
              std::unique_lock<std::mutex> lock(mutex_);
              if (finished_) return;
              stopping_ = true;
              if (!server_) {
                  if (settings_) settings_->holdWrites();
                  std::_Exit(0);
              }
              server_->stop();
          }) {}
    ~SignalWatch() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            finished_ = true;
            settings_ = nullptr;
        }
        if (!stopping_) kill(getpid(), SIGTERM);  // ends the thread
        thread_.join();
    }
    void watch(nbalpaca::SettingsFile& settings) {
        std::lock_guard<std::mutex> guard(mutex_);
        settings_ = &settings;
    }
    void serving(nbalpaca::HttpServer& server) {
        std::lock_guard<std::mutex> guard(mutex_);
        server_ = &server;
    }
    // After run() has returned.
    void finished() {
        std::lock_guard<std::mutex> guard(mutex_);
        finished_ = true;
    }

private:
    std::mutex mutex_;
    nbalpaca::SettingsFile* settings_ = nullptr;
    nbalpaca::HttpServer* server_ = nullptr;
    std::atomic<bool> stopping_{false};
    bool finished_ = false;
    std::thread thread_;  // last: starts once the rest is set
};

int run(const nbalpaca::Options& options) {
    SignalWatch signals;
    std::string error;
    const std::string path = options.config.empty() ? nbalpaca::defaultSettingsPath(error) : options.config;
    if (path.empty()) {
        logLine(error);
        return 1;
    }
    nbalpaca::SettingsFile settings(path);
    signals.watch(settings);
    std::vector<std::string> messages;
    const auto loaded = settings.load(messages);
    for (const std::string& message : messages) logLine(message);
    if (loaded == nbalpaca::SettingsFile::Loaded::Failed) return 1;

    auto simulation = std::make_shared<nbsim::Simulation>();
    if (options.simulate) simulation->start(*options.simulate);

    nbalpaca::DeviceTable devices(settings, logLine);
    devices.setDeviceTree(nbclient::deviceTreeFor(options.simulate.has_value()));

    const nbalpaca::ServerInfo info{NBFOCUSER_ALPACA_VERSION, sdkVersion()};
    std::vector<std::string> allowedHosts = settings.allowedHosts();
    allowedHosts.insert(allowedHosts.end(), options.allowedHosts.begin(), options.allowedHosts.end());
    nbalpaca::Router router(devices, info, hostName(), allowedHosts);
    if (options.simulateControl)
        router.setHook(nbalpaca::simulationControl(simulation, [&devices] {
            for (nbalpaca::FocuserDevice* device : devices.all()) device->forgetReading();
        }));

    nbalpaca::HttpServer server(router, options.limits);
    const int port = server.bind(options.listen, options.port, error);
    if (port < 0) {
        logLine(error);
        return 1;
    }
    // Only once the port is ours: a server that cannot start changes nothing.
    devices.attachAll();
    if (devices.all().empty()) logLine("no focuser found yet; serving those plugged in later");
    nbalpaca::DiscoveryResponder discovery;
    if (options.discovery && !discovery.start(options.listen, options.discoveryPort, port, logLine, error))
        logLine("no discovery: " + error);
    devices.startSampling();

    signals.serving(server);
    std::printf("listening on http://%s:%d/\n", urlHost(options.listen).c_str(), port);
    std::fflush(stdout);
    const bool served = server.run();
    signals.finished();

    discovery.stop();
    devices.stopSampling();
    if (!devices.saveSettings(error)) {
        logLine(error);
        return 1;
    }
    return served ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a client gone mid-answer is an error return, not the end
    // One descriptor per connection: the soft limit (often 1024) up to the
    // hard one, so that --max-connections is what limits them.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    nbalpaca::Options options;
    std::string error;
    if (!nbalpaca::parseOptions({argv + 1, argv + argc}, options, error)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, error.c_str(), kProgram);
        return 2;
    }
    if (options.help) {
        std::cout << nbalpaca::helpText();
        return 0;
    }
    if (options.manPage) {
        std::cout << nbalpaca::manPage(nbalpaca::helpText(), NBFOCUSER_ALPACA_VERSION);
        return std::cout.flush() ? 0 : 1;
    }
    if (options.version) {
        std::cout << kProgram << " " << NBFOCUSER_ALPACA_VERSION << "\n";
        return 0;
    }
    return run(options);
}
