// move, moveto, stop, sync, zero, clear-stall and factory-reset: one command
// each, answered by the focuser at once (a move is not waited for).
#include "NBFocuser.h"
#include "args.h"
#include "commands.h"
#include "confirm.h"
#include "device_select.h"
#include "exit_status.h"
#include "output.h"

namespace cli {
namespace {

// Sends call(id) to the chosen focuser; done: the sentence shown on success.
template <class Call>
int sendTo(Session& session, const std::string& done, Json doc, Call call) {
    // The shared path of the simple commands: choose a focuser, send, report. Callers check their
    // arguments beforehand, so a usage error is found before a focuser is selected.
    Target target;
    int status;
    if (!selectFocuser(session, target, status)) return status;
    // The command's own name serves as the description of the failed action, so no separate text
    // is needed here.
    if (const int result = call(target.id()); result != NB_SUCCESS) return deviceError(session, session.command, result);
    Json out = {{"index", target.index()}};
    // Merges the caller's members, such as distanceSteps, in after the index; a member also called
    // index would replace it.
    out.update(doc);
    emit(session, out, "Focuser " + std::to_string(target.index()) + ": " + done + "\n");
    return kExitSuccess;
}

// For commands whose library call takes nothing but the id; done is a whole sentence with its full
// stop.
int noArgument(Session& session, const CommandArgs& args, const char* done, int (*call)(int)) {
    if (!args.positional.empty()) return usageError(session, "takes no arguments");
    return sendTo(session, done, Json::object(), call);
}

// what: the argument's name in messages; key: its JSON member.
int oneNumber(Session& session, const CommandArgs& args, const char* what, const char* key, const char* done,
              int (*call)(int, int)) {
    // Exactly one number is required. Unlike in noArgument, done is only the start of the
    // sentence: "moving by " with -250 becomes "moving by -250."
    if (args.positional.size() != 1) return usageError(session, std::string("needs one ") + what);
    std::int32_t value;
    std::string error;
    if (!parseInt32(args.positional[0], what, value, error)) return usageError(session, error);
    // The lambda may capture by reference because sendTo calls it before it returns, while value
    // still exists.
    return sendTo(session, done + std::to_string(value) + ".", Json{{key, value}},
                  [&](int id) { return call(id, value); });
}

}  // namespace

int runMove(Session& session, const CommandArgs& args) {
    return oneNumber(session, args, "distance", "distanceSteps", "moving by ", NBFocuserMove);
}

int runMoveTo(Session& session, const CommandArgs& args) {
    return oneNumber(session, args, "position", "positionSteps", "moving to ", NBFocuserMoveTo);
}

// Takes a position as moveto does, but calls the library's sync function instead of a move.
int runSync(Session& session, const CommandArgs& args) {
    return oneNumber(session, args, "position", "positionSteps", "position synchronised to ", NBFocuserSyncPosition);
}

int runStop(Session& session, const CommandArgs& args) {
    return noArgument(session, args, "stopped.", NBFocuserStopMove);
}

int runZero(Session& session, const CommandArgs& args) {
    return noArgument(session, args, "position set to zero.", NBFocuserSetZeroPosition);
}

int runClearStall(Session& session, const CommandArgs& args) {
    return noArgument(session, args, "stall cleared.", NBFocuserClearStall);
}

// Does not use sendTo, because the question has to come between choosing the focuser and sending,
// and it names the focuser's index.
int runFactoryReset(Session& session, const CommandArgs& args) {
    if (!args.positional.empty()) return usageError(session, "takes no arguments");
    Target target;
    int status;
    if (!selectFocuser(session, target, status)) return status;
    // Without a yes the command ends as a failure, so a script can tell it from a completed reset.
    if (!confirm(session, "Restore the factory settings of focuser " + std::to_string(target.index()) + "?"))
        return failure(session, "not confirmed; nothing was sent");
    if (const int result = NBFocuserFactoryReset(target.id()); result != NB_SUCCESS)
        return deviceError(session, session.command, result);
    emit(session, Json{{"index", target.index()}}, "Focuser " + std::to_string(target.index()) + ": factory settings restored.\n");
    return kExitSuccess;
}

}  // namespace cli
