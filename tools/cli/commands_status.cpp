// status, once or with --watch.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "NBFocuser.h"
#include "args.h"
#include "commands.h"
#include "device_select.h"
#include "escape.h"
#include "exit_status.h"
#include "focuser_link.h"
#include "interrupt.h"
#include "output.h"
#include "status_view.h"

namespace cli {
namespace {

constexpr std::int64_t kDefaultIntervalMs = 500;
constexpr std::int64_t kShortestIntervalMs = 10;
constexpr std::int64_t kLongestIntervalMs = 3600 * 1000;
constexpr std::int64_t kMostReadings = 1000000;
// A focuser that is away is looked for at most this often.
constexpr unsigned kRescanAtLeastMs = 500;

// Terminal control for the redrawn view.
constexpr const char* kHideCursor = "\033[?25l";
constexpr const char* kShowCursor = "\033[?25h";
constexpr const char* kClearToEnd = "\033[J";

struct StatusRequest {
    Target target;
    bool raw = false;  // the record's values in plain text too
};

// The status through read (the library's own call, or the link's).
template <class Read>
bool readStatus(const Session& session, const StatusRequest& request, Json& doc, std::string& text, int& status,
                Read read) {
    NBFocuserStatus record{};
    if (const int result = read(record); result != NB_SUCCESS) {
        status = deviceError(session, "reading the status", result);
        return false;
    }
    const int generation = request.target.identity.generation;
    const nbclient::Reading reading = nbclient::interpret(record, session.options.statusMap, generation);
    doc = {{"index", request.target.index()}, {"generation", generation}};
    doc.update(statusJson(reading, session.options.statusMap, generation));
    text = statusText(reading, generation, request.raw);
    return true;
}

// Counts line feeds, which is how far the cursor has moved down: "a\nb\n" gives 2. Text after the
// last line feed would not count.
int countLines(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// Until Ctrl-C, or count readings when count is above 0, or until standard
// output fails: on a terminal the view is redrawn in place, elsewhere each
// reading follows the last (one JSON document per line with --json). A
// focuser that is unplugged or falls silent is followed back by the client
// layer's link (the loss and the return are notes); a period in which it is
// away counts as a reading not shown.
int watch(const Session& session, const StatusRequest& request, unsigned intervalMs, std::int64_t count) {
    const bool redraw = !session.options.json && isatty(fileno(session.out));
    InterruptWatch interrupt;
    nbclient::FocuserLink link(std::chrono::milliseconds(std::max(intervalMs, kRescanAtLeastMs)));
    link.adopt(request.target.identity);
    std::vector<nbclient::LinkEvent> events;  // the listener runs on this thread, inside a read
    link.setListener([&events](const nbclient::LinkEvent& event) { events.push_back(event); });
    if (redraw) std::fputs(kHideCursor, session.out);
    int shownLines = 0;
    int status = kExitSuccess;
    for (std::int64_t reading = 1; !InterruptWatch::interrupted() && !outputFailed(); ++reading) {
        Json doc;
        std::string text;
        int result = NB_SUCCESS;
        const bool read = readStatus(session, request, doc, text, status, [&](NBFocuserStatus& record) {
            result = link.readStatus(record);
            // Away: not an error of the watch, unless it is still away at its end.
            return link.lost() && reading != count ? NB_SUCCESS : result;
        });
        for (const nbclient::LinkEvent& event : events) note(session, escapeText(event.message));
        events.clear();
        if (!read) break;
        if (result != NB_SUCCESS) {
            InterruptWatch::sleepMs(intervalMs);
            continue;
        }
        if (redraw) {
            if (shownLines > 0) std::fprintf(session.out, "\033[%dA", shownLines);
            std::fputs(kClearToEnd, session.out);
            shownLines = countLines(text);
            emit(session, doc, text);
        } else {
            emit(session, doc, shownLines++ > 0 ? "\n" + text : text);
        }
        if (reading == count) break;
        InterruptWatch::sleepMs(intervalMs);
    }
    if (redraw) std::fputs(kShowCursor, session.out);
    std::fflush(session.out);
    return status;
}

}  // namespace

int runStatus(Session& session, const CommandArgs& args) {
    if (!args.positional.empty()) return usageError(session, "takes no arguments besides its options");
    std::string error;
    const bool watching = args.has("--watch");
    std::int64_t intervalMs = kDefaultIntervalMs;
    if (const std::string* interval = args.value("--interval")) {
        if (!watching) return usageError(session, "--interval goes with --watch");
        if (!parseRange(*interval, "the interval", kShortestIntervalMs, kLongestIntervalMs, intervalMs, error))
            return usageError(session, error);
    }
    std::int64_t count = 0;
    if (const std::string* readings = args.value("--count")) {
        if (!watching) return usageError(session, "--count goes with --watch");
        if (!parseRange(*readings, "the count", 1, kMostReadings, count, error)) return usageError(session, error);
    }
    StatusRequest request;
    request.raw = args.has("--raw");
    int status;
    if (!selectWithVersion(session, request.target, status)) return status;

    if (watching) return watch(session, request, static_cast<unsigned>(intervalMs), count);
    Json doc;
    std::string text;
    const auto once = [&](NBFocuserStatus& record) { return NBFocuserGetStatus(request.target.id(), &record); };
    if (!readStatus(session, request, doc, text, status, once)) return status;
    emit(session, doc, text);
    return kExitSuccess;
}

}  // namespace cli
