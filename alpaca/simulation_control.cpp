#include "simulation_control.h"

#include <cstdio>
#include <mutex>

#include "alpaca_params.h"

namespace nbalpaca {
namespace {

struct Simulated {
    std::mutex mutex;
    std::vector<std::shared_ptr<nbsim::SimDevice>> devices;
};

// Numbered on from the --simulate LIST, as startSimulation numbers it; the
// request's friendlyName and serialNumber, if given, as another program
// may have written them (any bytes).
std::shared_ptr<nbsim::SimDevice> plugAnother(std::size_t number, const Request& request) {
    nbsim::SimIdentity identity;
    identity.protocolVersion = 0x10010000;
    char serial[24];
    std::snprintf(serial, sizeof serial, "NBF-SIM-%04zu", number);
    identity.serialNumber = serial;
    identity.friendlyName = "Sim focuser " + std::to_string(number);
    if (const std::string* name = findParam(request, "friendlyName")) identity.friendlyName = *name;
    if (const std::string* given = findParam(request, "serialNumber")) identity.serialNumber = *given;
    auto device = nbsim::SimBus::instance().plug(identity);
    nbsim::SimBus::instance().locked([&] { device->recordReports = false; });
    return device;
}

}  // namespace

Router::Hook simulationControl(std::vector<std::shared_ptr<nbsim::SimDevice>> devices) {
    auto simulated = std::make_shared<Simulated>();
    simulated->devices = std::move(devices);
    return [simulated](const Request& request) -> std::optional<Answer> {
        const std::string prefix = "/simulation/";
        if (request.path.rfind(prefix, 0) != 0) return std::nullopt;
        const std::string rest = request.path.substr(prefix.size());
        std::lock_guard<std::mutex> guard(simulated->mutex);
        auto& list = simulated->devices;
        if (request.method == "PUT" && rest == "plug") {
            list.push_back(plugAnother(list.size() + 1, request));
            return textAnswer(200, std::to_string(list.size() - 1) + "\n");
        }
        const std::size_t slash = rest.find('/');
        const auto index = parseUint32(rest.substr(0, slash));
        if (request.method != "PUT" || !index || *index >= list.size() || slash == std::string::npos)
            return textAnswer(400, "PUT /simulation/plug or /simulation/INDEX/ACTION\n");
        const std::string action = rest.substr(slash + 1);
        nbsim::SimBus& bus = nbsim::SimBus::instance();
        const auto& device = list[*index];
        if (action == "unplug")
            bus.unplug(device);
        else if (action == "replug")
            bus.replug(device);
        else if (action == "silence" || action == "answer")
            bus.locked([&] { device->faults.silent = action == "silence"; });
        else
            return textAnswer(400, "actions: unplug, replug, silence, answer\n");
        return textAnswer(200, "done\n");
    };
}

}  // namespace nbalpaca
