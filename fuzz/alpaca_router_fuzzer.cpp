// The Alpaca server's routing and parameter layer (alpaca/router.h) without
// sockets, over simulated focusers. An input is a sequence of requests in a
// text form a person can read and write:
//   METHOD\n PATH\n then lines "q NAME=VALUE" (query), "f NAME=VALUE" (form),
//   "h host|origin|with|type VALUE" (headers), up to an empty line; the body
//   follows, up to a line "====" that starts the next request.
// Every answer must keep Alpaca's rules: a known HTTP status, a text body for
// a 400, and for JSON answers the four common fields with an error number of
// 0 or 0x400 to 0xFFF, a message exactly when it is not 0, and server
// transaction ids that only increase.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "device_table.h"
#include "platform/platform.h"
#include "router.h"
#include "settings_file.h"
#include "simulate_list.h"

namespace {

[[noreturn]] void breach(const char* what, const nbalpaca::Request& request, const nbalpaca::Answer& answer) {
    std::fprintf(stderr, "fuzz breach: %s\n%s %s\n-> %d %s\n", what, request.method.c_str(), request.path.c_str(),
                 answer.status, answer.body.c_str());
    std::abort();
}

struct Server {
    nbalpaca::SettingsFile settings{""};  // in memory: nothing written
    nbalpaca::DeviceTable devices{settings, [](const std::string&) {}};
    std::unique_ptr<nbalpaca::Router> router;
    std::uint64_t lastServerId = 0;
};
Server* server = nullptr;

std::string_view nextLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

nbalpaca::Request parseRequest(std::string_view text) {
    nbalpaca::Request request;
    request.method = std::string(nextLine(text));
    request.path = std::string(nextLine(text));
    request.host = "127.0.0.1:11111";
    while (!text.empty()) {
        const std::string_view line = nextLine(text);
        if (line.empty()) break;
        if (line.size() < 2 || line[1] != ' ') continue;
        const std::string_view rest = line.substr(2);
        const std::size_t split = rest.find(line[0] == 'h' ? ' ' : '=');
        const std::string name(rest.substr(0, split));
        const std::string value(split == std::string_view::npos ? std::string_view() : rest.substr(split + 1));
        if (line[0] == 'q') request.query.emplace(name, value);
        if (line[0] == 'f') request.form.emplace(name, value);
        if (line[0] == 'h') {
            if (name == "host") request.host = value;
            if (name == "origin") request.origin = value;
            if (name == "with") request.requestedWith = value;
            if (name == "type") request.contentType = value;
        }
    }
    request.body = std::string(text);
    return request;
}

void check(const nbalpaca::Request& request, const nbalpaca::Answer& answer) {
    switch (answer.status) {
        case 200:
        case 204:
        case 302:
        case 400:
        case 403:
        case 415:
        case 502:
            break;
        default:
            breach("an unexpected HTTP status", request, answer);
    }
    if (answer.status == 400 && answer.body.empty()) breach("a 400 without a text", request, answer);
    if (answer.contentType.rfind("application/json", 0) != 0) return;
    const nlohmann::json body = nlohmann::json::parse(answer.body, nullptr, false);
    if (!body.is_object()) breach("a JSON answer that is not an object", request, answer);
    const bool alpaca = request.path.rfind("/api/", 0) == 0 || request.path.rfind("/management/", 0) == 0;
    if (!alpaca) return;
    if (answer.status != 200) breach("an Alpaca JSON answer with a status other than 200", request, answer);
    for (const char* key : {"ClientTransactionID", "ServerTransactionID", "ErrorNumber", "ErrorMessage"})
        if (!body.contains(key)) breach("a common field is missing", request, answer);
    if (!body["ClientTransactionID"].is_number_unsigned() ||
        body["ClientTransactionID"].get<std::uint64_t>() > UINT32_MAX)
        breach("ClientTransactionID is not a 32-bit unsigned number", request, answer);
    const std::uint64_t serverId = body["ServerTransactionID"].get<std::uint64_t>();
    if (serverId <= server->lastServerId) breach("ServerTransactionID did not increase", request, answer);
    server->lastServerId = serverId;
    const int error = body["ErrorNumber"].get<int>();
    if (error != 0 && (error < 0x400 || error > 0xFFF))
        breach("an error number outside 0x400 to 0xFFF", request, answer);
    if ((error == 0) != body["ErrorMessage"].get<std::string>().empty())
        breach("an error message without an error number, or the reverse", request, answer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nbf::platform::setSleepHook([](unsigned) {});
    nbf::platform::setLogSink([](const char*) {});
    std::vector<nbsim::SimulatedFocuser> list;
    std::string error;
    nbsim::parseSimulateList("lark,main+refuse,lark@0.0.0", list, error);
    for (const auto& device : nbsim::startSimulation(list))
        nbsim::SimBus::instance().locked([&] { device->recordReports = false; });
    server = new Server;
    server->devices.attachAll();
    server->router =
        std::make_unique<nbalpaca::Router>(server->devices, nbalpaca::ServerInfo{"0.0.0", "0.0.0"}, "fuzzhost");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (int count = 0; count < 16 && !input.empty(); ++count) {
        const std::size_t end = input.find("\n====\n");
        const nbalpaca::Request request = parseRequest(input.substr(0, end));
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 6);
        check(request, server->router->handle(request));
    }
    return 0;
}
