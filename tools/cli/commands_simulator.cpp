// simulator: the simulated focusers' fault switches, for trying how the tool
// (and a script above it) lives through an unplug, a silence or a stall.
#include "args.h"
#include "commands.h"
#include "escape.h"
#include "exit_status.h"
#include "output.h"
#include "tool_simulation.h"

namespace cli {

// One simulation serves the whole process: it is built on the first call and handed out by
// reference, so a fault set by one command is still there for the next one in the same process.
nbsim::Simulation& toolSimulation() {
    static nbsim::Simulation simulation;
    return simulation;
}

int runSimulator(Session& session, const CommandArgs& args) {
    nbsim::Simulation& simulation = toolSimulation();
    if (!simulation.running()) return usageError(session, "works only with --simulate");
    const std::vector<std::string>& words = args.positional;
    if (words.empty() || words.size() > 4) return usageError(session, "needs ACTION [INDEX [MS [AFTER_MS]]]");
    const std::string& action = words[0];
    // Words left out keep these values, so 'silence' alone acts on focuser 0 and sets no length.
    std::int64_t index = 0, forMs = 0, afterMs = 0;
    std::string error;
    if (words.size() > 1 && !parseRange(words[1], "the index", 0, 31, index, error)) return usageError(session, error);
    if (words.size() > 2 && !parseRange(words[2], "the silence", 1, 3600 * 1000, forMs, error))
        return usageError(session, error);
    if (words.size() > 3 && !parseRange(words[3], "the delay", 0, 3600 * 1000, afterMs, error))
        return usageError(session, error);
    const auto device = simulation.at(static_cast<std::size_t>(index));
    if (!device) return usageError(session, "no simulated focuser has the index " + std::to_string(index));
    // Past this line a third word can only belong to a timed silence: 'unplug 0 500' ends here
    // instead of having its 500 ignored.
    if (words.size() > 2 && action != "silence") return usageError(session, "only 'silence' takes a length");
    // The timed form is tested first, since the next branch accepts 'silence' too. The call takes
    // the delay before the length: 'silence 0 2000 500' passes 500, then 2000. Both were held to
    // at most 3600000 above, so the casts to unsigned lose nothing.
    if (action == "silence" && words.size() > 2)
        nbsim::Simulation::silenceLater(device, static_cast<unsigned>(afterMs), static_cast<unsigned>(forMs));
    else if (action == "silence" || action == "answer")
        nbsim::Simulation::setSilent(device, action == "silence");
    else if (action == "unplug" || action == "replug")
        nbsim::Simulation::setPlugged(device, action == "replug");
    else if (action == "stall")
        nbsim::Simulation::stall(device);
    else
        return usageError(session, "unknown action '" + escapeText(action) +
                                       "' (silence, answer, unplug, replug or stall)");
    // The action is shown unescaped because by now it equals one of the five known words.
    emit(session, Json{{"index", index}, {"action", action}},
         "Simulated focuser " + std::to_string(index) + ": " + action + ".\n");
    return kExitSuccess;
}

}  // namespace cli
