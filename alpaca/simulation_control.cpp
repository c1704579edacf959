/*
 * Builds a hook that acts on the simulated focusers for PUT requests under /simulation/ and gives
 * no answer for other paths. Plugging comes first, as it names no existing focuser; the other
 * actions look one up by index, switch it, then run changed() before replying.
 */
#include "simulation_control.h"

#include "alpaca_params.h"

namespace nbalpaca {

Router::Hook simulationControl(std::shared_ptr<nbsim::Simulation> simulation, std::function<void()> changed) {
    // Captured by value: the hook outlives this call, and its shared_ptr copy keeps the simulation
    // alive as long as the hook.
    return [simulation, changed](const Request& request) -> std::optional<Answer> {
        const std::string prefix = "/simulation/";
        if (request.path.rfind(prefix, 0) != 0) return std::nullopt;
        const std::string rest = request.path.substr(prefix.size());
        if (request.method == "PUT" && rest == "plug") {
            const auto given = [&](const char* name) {
                const std::string* value = findParam(request, name);
                return value ? std::optional<std::string>(*value) : std::nullopt;
            };
            const std::size_t index = simulation->plugAnother(given("friendlyName"), given("serialNumber"));
            return textAnswer(200, std::to_string(index) + "\n");
        }
        // For "2/stall", slash is 1, the index 2 and the action "stall". Without a slash the whole
        // rest is parsed as the index, and the check below answers 400.
        const std::size_t slash = rest.find('/');
        const auto index = parseUint32(rest.substr(0, slash));
        const auto device = index ? simulation->at(*index) : nullptr;
        if (request.method != "PUT" || !device || slash == std::string::npos)
            return textAnswer(400, "PUT /simulation/plug or /simulation/INDEX/ACTION\n");
        const std::string action = rest.substr(slash + 1);
        if (action == "unplug" || action == "replug")
            nbsim::Simulation::setPlugged(device, action == "replug");
        else if (action == "silence" || action == "answer")
            nbsim::Simulation::setSilent(device, action == "silence");
        else if (action == "stall")
            nbsim::Simulation::stall(device);
        else
            return textAnswer(400, "actions: unplug, replug, silence, answer, stall\n");
        changed();
        return textAnswer(200, "done\n");
    };
}

}  // namespace nbalpaca
