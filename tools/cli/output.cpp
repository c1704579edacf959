/*
 * Each result or error has a plain and a JSON form, and session.options.json picks the one that
 * write() sends out and flushes. Errors pass through emitError(), which in JSON mode nests the
 * error object under "error". The error functions return the exit status instead of ending the
 * process, so a caller can return their value directly. The first failed write to standard output
 * sets a flag for the whole process, which is not cleared again and which outputFailed() reports.
 */
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "exit_status.h"

namespace cli {
namespace {

bool writeFailed = false;

// Writes text and flushes it; a failure is said once, on standard error.
void write(std::FILE* out, const std::string& text) {
    // After one failure nothing more goes to standard output, which also keeps the message below
    // to one.
    if (writeFailed && out == stdout) return;
    // Cleared so that a failure that sets no errno is reported as "write error", not with an older
    // call's code.
    errno = 0;
    const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
    // A failed write to any other stream is dropped without a word.
    if (ok || out != stdout) return;
    const int error = errno;
    writeFailed = true;
    std::fprintf(stderr, "nbfocuser: cannot write to standard output: %s\n",
                 error ? std::strerror(error) : "write error");
}

Json withHeader(const Session& session, const char* result, const Json& doc) {
    Json out = Json::object();
    out["command"] = session.command.empty() ? Json(nullptr) : Json(session.command);
    out["result"] = result;
    // A null doc adds nothing. A member of doc named "command" or "result" would replace the value
    // set above.
    if (doc.is_object())
        for (const auto& [key, value] : doc.items()) out[key] = value;
    return out;
}

// result: "usage", "failure" or "device".
void emitError(const Session& session, const char* result, Json error, const std::string& plain) {
    if (session.options.json)
        write(session.out, dumpJson(withHeader(session, result, Json{{"error", std::move(error)}})) + "\n");
    else
        write(session.err, "nbfocuser: " + plain + "\n");
}

std::string prefixed(const Session& session, const std::string& message) {
    return session.command.empty() ? message : session.command + ": " + message;
}

Json errorObject(const char* kind, const std::string& message, const Json& extra) {
    Json error = {{"kind", kind}, {"message", message}};
    if (extra.is_object())
        for (const auto& [key, value] : extra.items()) error[key] = value;
    return error;
}

}  // namespace

void emit(const Session& session, const Json& doc, const std::string& plain, const char* result) {
    write(session.out, session.options.json ? dumpJson(withHeader(session, result, doc)) + "\n" : plain);
}

int usageError(const Session& session, const std::string& message) {
    const std::string hint = session.command.empty() ? "nbfocuser --help" : "nbfocuser help " + session.command;
    emitError(session, "usage", errorObject("usage", prefixed(session, message), nullptr),
              prefixed(session, message) + "\nTry '" + hint + "'.");
    return kExitUsage;
}

int failure(const Session& session, const std::string& message, const Json& extra) {
    emitError(session, "failure", errorObject("failure", prefixed(session, message), extra),
              prefixed(session, message));
    return kExitFailure;
}

int deviceError(const Session& session, const std::string& what, int code, ResultContext context,
                const Json& extra, const std::string& detail) {
    // detail goes into the plain text only; what JSON readers need has to come in extra, whose
    // members replace those of the same name here.
    Json error = {{"kind", "device"}, {"action", what},         {"code", code},
                  {"name", resultName(code)}, {"message", cli::resultSentence(code, context)}};
    if (extra.is_object())
        for (const auto& [key, value] : extra.items()) error[key] = value;
    const std::string text = cli::resultText(code, context) + (detail.empty() ? "" : ": " + detail);
    // With the command "move", the action "move" gives "move: NAME: sentence", while the action
    // "open" gives "move: open failed: NAME: sentence".
    emitError(session, "device", std::move(error),
              prefixed(session, what == session.command ? text : what + " failed: " + text));
    return kExitFailure;
}

void note(const Session& session, const std::string& message) {
    write(session.err, "nbfocuser: note: " + message + "\n");
}

bool outputFailed() { return writeFailed; }

std::string fieldLines(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::size_t width = 0;
    for (const auto& field : fields) width = std::max(width, field.first.size());
    std::string out;
    // For the keys "Name" and "Position" the width is 8: "Name:" gets 5 spaces and "Position:"
    // gets 1, so both values start after 10 characters.
    for (const auto& [key, value] : fields) out += key + ":" + std::string(width - key.size() + 1, ' ') + value + "\n";
    return out;
}

}  // namespace cli
