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
int sendTo(Session& session, const char* action, const std::string& done, json::Value doc, Call call) {
    Target target;
    int status;
    if (!selectFocuser(session, target, status)) return status;
    if (const int result = call(target.id); result != NB_SUCCESS) return deviceError(session, action, result);
    doc.set("index", target.index).set("result", "NB_SUCCESS");
    emit(session, doc, "Focuser " + std::to_string(target.index) + ": " + done + "\n");
    return kExitSuccess;
}

int noArgument(Session& session, const std::vector<std::string>& args, const char* action, const char* done,
               int (*call)(int)) {
    if (!args.empty()) return usageError(session, "takes no arguments");
    return sendTo(session, action, done, json::Value::object().set("command", session.command), call);
}

int oneNumber(Session& session, const std::vector<std::string>& args, const char* what, const char* action,
              const char* done, int (*call)(int, int)) {
    if (args.size() != 1) return usageError(session, std::string("needs one ") + what);
    std::int32_t value;
    std::string error;
    if (!parseInt32(args[0], what, value, error)) return usageError(session, error);
    json::Value doc = json::Value::object();
    doc.set("command", session.command).set(what, value);
    return sendTo(session, action, done + std::to_string(value) + ".", std::move(doc),
                  [&](int id) { return call(id, value); });
}

}  // namespace

int runMove(Session& session, const std::vector<std::string>& args) {
    return oneNumber(session, args, "distance", "move", "moving by ", NBFocuserMove);
}

int runMoveTo(Session& session, const std::vector<std::string>& args) {
    return oneNumber(session, args, "position", "moveto", "moving to ", NBFocuserMoveTo);
}

int runSync(Session& session, const std::vector<std::string>& args) {
    return oneNumber(session, args, "position", "sync", "position synchronised to ", NBFocuserSyncPosition);
}

int runStop(Session& session, const std::vector<std::string>& args) {
    return noArgument(session, args, "stop", "stopped.", NBFocuserStopMove);
}

int runZero(Session& session, const std::vector<std::string>& args) {
    return noArgument(session, args, "zero", "position set to zero.", NBFocuserSetZeroPosition);
}

int runClearStall(Session& session, const std::vector<std::string>& args) {
    return noArgument(session, args, "clear-stall", "stall cleared.", NBFocuserClearStall);
}

int runFactoryReset(Session& session, const std::vector<std::string>& args) {
    if (!args.empty()) return usageError(session, "takes no arguments");
    Target target;
    int status;
    if (!selectFocuser(session, target, status)) return status;
    if (!confirm(session, "Restore the factory settings of focuser " + std::to_string(target.index) + "?"))
        return failure(session, "not confirmed; nothing was sent");
    if (const int result = NBFocuserFactoryReset(target.id); result != NB_SUCCESS)
        return deviceError(session, "factory-reset", result);
    emit(session, json::Value::object().set("command", session.command).set("index", target.index).set("result", "NB_SUCCESS"),
         "Focuser " + std::to_string(target.index) + ": factory settings restored.\n");
    return kExitSuccess;
}

}  // namespace cli
