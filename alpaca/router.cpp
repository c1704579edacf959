#include "router.h"

namespace nbalpaca {

Router::Router(DeviceTable& devices, const ServerInfo& info, std::string hostName,
               std::vector<std::string> allowedHosts)
    : alpaca_(devices, info), setup_(devices, info), hosts_(std::move(hostName), std::move(allowedHosts)) {}

Answer Router::handle(const Request& request) {
    // Before anything, the test hook included: every answer, GETs too,
    // tells a page what the focuser is or does.
    if (!hosts_.allows(request.host)) return textAnswer(403, hostRefusal(request.host));
    if (hook_)
        if (std::optional<Answer> answer = hook_(request)) return *answer;
    const std::string& path = request.path;
    if (path.rfind("/api/", 0) == 0 || path.rfind("/management/", 0) == 0) return alpaca_.handle(request);
    if (path == "/setup" || path.rfind("/setup/", 0) == 0) return setup_.handle(request);
    if (path == "/" && (request.method == "GET" || request.method == "HEAD")) {
        Answer answer = textAnswer(302, "the setup page is at /setup\n");
        answer.headers.emplace_back("Location", "/setup");
        return answer;
    }
    if (path == "/favicon.ico") return textAnswer(204, "");  // browsers ask; there is none
    return textAnswer(400, "not an Alpaca URL: " + path);
}

}  // namespace nbalpaca
