/*
 * Turns a fresh scan and the -d option into the one focuser a command works on, or into a reported
 * error and an exit status. selectFocuser scans, lets the client layer choose and copies the
 * chosen identity into the target; selectWithVersion builds on it and fills in versions that the
 * scan missed. When no focuser is found, the nodes this user may not open are looked up, so that a
 * permission problem is told apart from an absent focuser. Nothing is kept between calls.
 */
#include "device_select.h"

#include "escape.h"
#include "node_access.h"
#include "exit_status.h"
#include "output.h"

namespace cli {

// Escaped here, since a faked tree's path may hold any byte.
std::vector<std::string> unopenableNodes(const Session& session) {
    std::vector<std::string> nodes =
        nbclient::unopenableFocusers(nbclient::deviceTreeFor(session.options.simulate.has_value()));
    for (std::string& node : nodes) node = escapeText(node);
    return nodes;
}

std::string unopenableText(const std::vector<std::string>& nodes) {
    return nbclient::unopenableMessage(nodes, "nbfocuser(1)");
}

// On true only target has been written, on false only status, so status means something only after
// a failure.
bool selectFocuser(const Session& session, Target& target, int& status) {
    const std::vector<nbclient::FocuserIdentity> focusers = nbclient::scanFocusers();
    const nbclient::Choice choice = nbclient::chooseFocuser(focusers, session.options.device.value_or(""));
    switch (choice.error) {
        case nbclient::ChoiceError::None:
            // choice.index counts within the vector given to chooseFocuser. The identity is copied
            // out because that vector ends with this call.
            target = {focusers[choice.index]};
            return true;
        case nbclient::ChoiceError::NoneAttached:
            if (const std::vector<std::string> nodes = unopenableNodes(session); !nodes.empty()) {
                status = failure(session, unopenableText(nodes), Json{{"unopenable", nodes}});
                return false;
            }
            status = failure(session,
                             "no focuser found (is one plugged in, and may this user open it? See the udev rule in "
                             "the manual page.)");
            return false;
        case nbclient::ChoiceError::Several:
            // Nothing was asked of a focuser yet: the command line lacks -d.
            status = usageError(session, std::to_string(focusers.size()) +
                                             " focusers are attached; choose one with -d INDEX, SERIAL or NAME "
                                             "(see 'nbfocuser scan')");
            return false;
        // Both cases leave the switch for the shared report below, which uses the message that
        // came with the choice.
        case nbclient::ChoiceError::NoMatch:
        case nbclient::ChoiceError::Ambiguous:
            break;
    }
    // The message quotes names that come from the focusers and the user.
    status = failure(session, escapeText(choice.message));
    return false;
}

bool selectWithVersion(const Session& session, Target& target, int& status) {
    if (!selectFocuser(session, target, status)) return false;
    if (target.identity.complete) return true;
    // The scan could not read everything; ask again, to report why.
    if (const int result = NBFocuserGetVersion(target.id(), &target.identity.version); result != NB_SUCCESS) {
        status = deviceError(session, "reading the versions", result);
        return false;
    }
    // The generation is derived again because the scan may have lacked the version it rests on.
    // Texts that the scan missed stay missing; only the versions are read again.
    target.identity.generation = nbclient::generationOf(target.identity.version.protocolVersion);
    return true;
}

}  // namespace cli
