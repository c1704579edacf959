// nbfocuser-alpaca: the attached focusers for every ASCOM Alpaca client.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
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

std::string hostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string sdkVersion() {
    char text[64] = {};
    NBFocuserGetSDKVersion(text);
    return text;
}

std::string urlHost(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

int run(const nbalpaca::Options& options) {
    std::string error;
    const std::string path = options.config.empty() ? nbalpaca::defaultSettingsPath(error) : options.config;
    if (path.empty()) {
        logLine(error);
        return 1;
    }
    nbalpaca::SettingsFile settings(path);
    std::string message;
    const auto loaded = settings.load(message);
    if (!message.empty()) logLine(message);
    if (loaded == nbalpaca::SettingsFile::Loaded::Failed) return 1;

    auto simulation = std::make_shared<nbsim::Simulation>();
    if (options.simulate) simulation->start(*options.simulate);

    nbalpaca::DeviceTable devices(settings, logLine);
    devices.setDeviceTree(nbclient::deviceTreeFor(options.simulate.has_value()));

    const nbalpaca::ServerInfo info{NBFOCUSER_ALPACA_VERSION, sdkVersion()};
    nbalpaca::Router router(devices, info, hostName());
    if (options.simulateControl) router.setHook(nbalpaca::simulationControl(simulation));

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

    // SIGINT and SIGTERM are blocked everywhere (main() did it before any
    // thread) and taken here, outside any signal handler. stop() holds also
    // before run() has begun.
    std::atomic<bool> stopping{false};
    std::thread signals([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        int signal = 0;
        sigwait(&set, &signal);
        stopping = true;
        server.stop();
    });

    std::printf("listening on http://%s:%d/\n", urlHost(options.listen).c_str(), port);
    std::fflush(stdout);
    const bool served = server.run();
    if (!stopping) kill(getpid(), SIGTERM);  // ends the signal thread
    signals.join();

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
