#include "output.h"

#include "exit_status.h"
#include "result_text.h"

namespace cli {
namespace {

void emitError(const Session& session, json::Value error, const std::string& plain) {
    if (session.options.json) {
        std::fprintf(session.out, "%s\n", json::Value::object().set("error", std::move(error)).dump().c_str());
        std::fflush(session.out);
    } else {
        std::fprintf(session.err, "nbfocuser: %s\n", plain.c_str());
    }
}

std::string prefixed(const Session& session, const std::string& message) {
    return session.command.empty() ? message : session.command + ": " + message;
}

}  // namespace

void emit(const Session& session, const json::Value& doc, const std::string& plain) {
    if (session.options.json)
        std::fprintf(session.out, "%s\n", doc.dump().c_str());
    else
        std::fputs(plain.c_str(), session.out);
    std::fflush(session.out);
}

int usageError(const Session& session, const std::string& message) {
    json::Value error = json::Value::object();
    error.set("kind", "usage").set("message", prefixed(session, message));
    const std::string hint = session.command.empty() ? "nbfocuser --help" : "nbfocuser help " + session.command;
    emitError(session, std::move(error), prefixed(session, message) + "\nTry '" + hint + "'.");
    return kExitUsage;
}

int failure(const Session& session, const std::string& message) {
    json::Value error = json::Value::object();
    error.set("kind", "failure").set("message", prefixed(session, message));
    emitError(session, std::move(error), prefixed(session, message));
    return kExitFailure;
}

int deviceError(const Session& session, const std::string& what, int code) {
    json::Value error = json::Value::object();
    error.set("kind", "device")
        .set("command", session.command)
        .set("action", what)
        .set("code", code)
        .set("name", resultName(code))
        .set("message", resultSentence(code));
    const std::string failed = what == session.command ? resultText(code) : what + " failed: " + resultText(code);
    emitError(session, std::move(error), prefixed(session, failed));
    return kExitFailure;
}

void note(const Session& session, const std::string& message) {
    std::fprintf(session.err, "nbfocuser: note: %s\n", message.c_str());
}

std::string fieldLines(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::size_t width = 0;
    for (const auto& field : fields) width = std::max(width, field.first.size());
    std::string out;
    for (const auto& [key, value] : fields) out += key + ":" + std::string(width - key.size() + 1, ' ') + value + "\n";
    return out;
}

}  // namespace cli
