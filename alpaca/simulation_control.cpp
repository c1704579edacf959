#include "simulation_control.h"

#include "alpaca_params.h"

namespace nbalpaca {

Router::Hook simulationControl(std::vector<std::shared_ptr<nbsim::SimDevice>> devices) {
    return [devices = std::move(devices)](const Request& request) -> std::optional<Answer> {
        const std::string prefix = "/simulation/";
        if (request.path.rfind(prefix, 0) != 0) return std::nullopt;
        const std::string rest = request.path.substr(prefix.size());
        const std::size_t slash = rest.find('/');
        const auto index = parseUint32(rest.substr(0, slash));
        if (request.method != "PUT" || !index || *index >= devices.size() || slash == std::string::npos)
            return textAnswer(400, "PUT /simulation/INDEX/ACTION\n");
        const std::string action = rest.substr(slash + 1);
        nbsim::SimBus& bus = nbsim::SimBus::instance();
        const auto& device = devices[*index];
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
