// The server as its own process, as a client meets it: started on a free
// port of 127.0.0.1 (and a free discovery port), stopped by its process id,
// never left behind.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace nbtest {

// A directory of its own for a test's settings file, removed with it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A UDP port nobody holds now.
int freeUdpPort();

class ServerProcess {
public:
    // extra: arguments after --port 0 --discovery-port N --config FILE;
    // environment: set in the server's; withoutFileOverride: root's
    // capabilities to open any file dropped, so that file modes count.
    ServerProcess(const std::string& config, std::vector<std::string> extra,
                  const std::vector<std::pair<std::string, std::string>>& environment = {},
                  bool withoutFileOverride = false);
    ~ServerProcess();  // SIGKILL if still running

    // False when it did not print its line (it exited, or a hang guard).
    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    int discoveryPort() const { return discoveryPort_; }
    // SIGTERM and the exit status (128 + signal when killed).
    int stop();
    // Standard error so far (read when stopped).
    const std::string& errors() const { return errors_; }

    std::unique_ptr<httplib::Client> client() const;

private:
    pid_t pid_ = -1;
    int port_ = -1;
    int discoveryPort_ = -1;
    int errFd_ = -1;
    std::string errors_;
};

// GET or PUT an Alpaca member and its JSON answer; status is the HTTP status.
struct AlpacaAnswer {
    int status = 0;
    nlohmann::json body;  // null when not JSON
    std::string text;
};
AlpacaAnswer alpacaGet(httplib::Client& client, const std::string& path);
AlpacaAnswer alpacaPut(httplib::Client& client, const std::string& path, const std::string& form);

// The path of a member of focuser n.
std::string member(int n, const std::string& name);

}  // namespace nbtest
