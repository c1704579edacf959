// upgrade PACKAGE_FILE and upgrade --image.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <limits>
#include <vector>

#include "NBFocuser.h"
#include "commands.h"
#include "device_select.h"
#include "escape.h"
#include "exit_status.h"
#include "options.h"
#include "output.h"
#include "progress_bar.h"

namespace cli {
namespace {

bool readPackage(const std::string& path, std::vector<unsigned char>& out, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open '" + escapeText(path) + "': " + std::strerror(errno);
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) {
        error = "cannot read '" + escapeText(path) + "'";
        return false;
    }
    if (out.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        error = "'" + escapeText(path) + "' is too big to be a firmware package";
        return false;
    }
    return true;
}

std::string seconds(std::chrono::milliseconds elapsed) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(elapsed.count()) / 1000.0);
    return text;
}

}  // namespace

int runUpgrade(Session& session, const std::vector<std::string>& words) {
    CommandArgs args;
    std::string error;
    if (!splitCommandArgs(words, {{"--image", false}}, args, error)) return usageError(session, error);
    const bool image = args.has("--image");
    if (image ? !args.positional.empty() : args.positional.size() != 1)
        return usageError(session, "needs one PACKAGE_FILE, or --image alone");

    std::vector<unsigned char> package;
    if (!image && !readPackage(args.positional[0], package, error)) return failure(session, error);
    Target target;
    int status;
    if (!selectFocuser(session, target, status)) return status;

    const bool showBar = !session.options.json && isatty(fileno(session.err));
    const auto started = std::chrono::steady_clock::now();
    int result;
    {
        std::optional<ProgressBar> bar;
        if (showBar) bar.emplace(session.err);
        result = image ? NBFocuserUpgrade(target.id)
                       : NBFocuserFirmwareUpgrade(target.id, package.data(), static_cast<int>(package.size()));
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (result != NB_SUCCESS) return deviceError(session, "upgrade", result);
    json::Value doc = json::Value::object();
    doc.set("index", target.index)
        .set("source", image ? "image" : "package")
        .set("elapsedMs", static_cast<std::int64_t>(elapsed.count()))
        .set("result", "NB_SUCCESS");
    if (!image) doc.set("packageBytes", static_cast<std::int64_t>(package.size()));
    emit(session, doc,
         "Focuser " + std::to_string(target.index) + ": firmware loaded in " + seconds(elapsed) + ".\n");
    return kExitSuccess;
}

}  // namespace cli
