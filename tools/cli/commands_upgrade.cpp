// upgrade PACKAGE_FILE and upgrade --image.
#include <unistd.h>

#include <chrono>
#include <optional>
#include <vector>

#include "NBFocuser.h"
#include "commands.h"
#include "confirm.h"
#include "device_select.h"
#include "escape.h"
#include "exit_status.h"
#include "file_check.h"
#include "output.h"
#include "progress_bar.h"

// The library's image file of each model, as the build set them.
#ifndef NBFOCUSER_FIRMWARE_PATH_LARK
#error "NBFOCUSER_FIRMWARE_PATH_LARK is the library's image file of the NimboFocuserLark"
#endif
#ifndef NBFOCUSER_FIRMWARE_PATH_MAIN
#error "NBFOCUSER_FIRMWARE_PATH_MAIN is the library's image file of every other model"
#endif

namespace cli {

using nbclient::imageFileProblem;
using nbclient::kPackageFileLimit;
using nbclient::readRegularFile;

namespace {

// The library tells the models apart by this model name, and holds an
// image file to the model's image limit (src/firmware/image_limits.h).
constexpr const char* kLarkModel = "NimboFocuserLark";
// This is 56 * 1024 bytes, and the next one 26 * 1024. Here the limits only help to explain an
// image upgrade that has failed, so they must agree with the library's own or the reason shown
// will be wrong.
constexpr std::int64_t kLarkImageLimit = 57344;
constexpr std::int64_t kMainImageLimit = 26624;

struct ImageFile {
    const char* path;
    std::int64_t limit;
};

// Any name other than exactly kLarkModel, an empty one included, gets the main image.
ImageFile imageFileOf(const std::string& model) {
    if (model == kLarkModel) return {NBFOCUSER_FIRMWARE_PATH_LARK, kLarkImageLimit};
    return {NBFOCUSER_FIRMWARE_PATH_MAIN, kMainImageLimit};
}

// One decimal is kept: 12345 ms becomes "12.3 s".
std::string seconds(std::chrono::milliseconds elapsed) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(elapsed.count()) / 1000.0);
    return text;
}

}  // namespace

// The load comes last: the words, the package file, the choice of focuser and the question each
// return early on failure, before any firmware is sent.
int runUpgrade(Session& session, const CommandArgs& args) {
    const bool image = args.has("--image");
    if (image ? !args.positional.empty() : args.positional.size() != 1)
        return usageError(session, "needs one PACKAGE_FILE, or --image alone");

    std::vector<unsigned char> package;
    std::string path;
    // The package is read whole before the bus is scanned, so an unusable file ends the command
    // early. What is sent later is this copy, whatever happens to the file while the question
    // waits for its answer.
    if (!image) {
        path = escapeText(args.positional[0]);
        std::string reason;
        if (!nbclient::readRegularFile(args.positional[0], nbclient::kPackageFileLimit, package, reason))
            return failure(session, "cannot use '" + path + "' as a firmware package: " + reason,
                           Json{{"path", path}, {"reason", reason}});
    }
    Target target;
    int status;
    if (!selectFocuser(session, target, status)) return status;
    const ImageFile imageFile = imageFileOf(target.identity.model);
    // Which image file applies depends on the model, so this path is known only after the
    // selection. It is escaped for display; imageFile.path stays raw for examining the file.
    if (image) path = escapeText(imageFile.path);
    // The focuser's firmware is replaced: asked first, as factory-reset is.
    if (!confirm(session, "Load the firmware in '" + path + "' into focuser " + std::to_string(target.index()) +
                              " (" + escapeText(target.identity.serialNumber) + ")? Do not unplug it while it loads."))
        return failure(session, "not confirmed; nothing was sent");

    const bool showBar = !session.options.json && isatty(fileno(session.err));
    const auto started = std::chrono::steady_clock::now();
    int result;
    {
        // The block ends the bar's lifetime before any result is reported.
        std::optional<ProgressBar> bar;
        if (showBar) bar.emplace(session.err);
        result = image ? NBFocuserUpgrade(target.id())
                       : NBFocuserFirmwareUpgrade(target.id(), package.data(), static_cast<int>(package.size()));
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // For an image this result concerns the file rather than the focuser, and the code alone does
    // not say what is wrong, so the file is examined afterwards for a reason. With a package the
    // same code falls through to the plain device error below.
    if (image && result == NB_ERROR_FAILED) {
        const std::string reason = nbclient::imageFileProblem(imageFile.path, imageFile.limit);
        return deviceError(session, session.command, result, ResultContext::ImageFile,
                           Json{{"path", path}, {"reason", reason}}, "'" + path + "': " + reason);
    }
    if (result != NB_SUCCESS) return deviceError(session, session.command, result);
    Json doc = {{"index", target.index()}, {"source", image ? "image" : "package"}, {"path", path}};
    if (!image) doc["packageBytes"] = package.size();
    doc["elapsedMs"] = elapsed.count();
    emit(session, doc, "Focuser " + std::to_string(target.index()) + ": firmware loaded from '" + path + "' in " +
                           seconds(elapsed) + ".\n");
    return kExitSuccess;
}

}  // namespace cli
