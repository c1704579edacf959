#include "device_select.h"

#include <cstring>

#include "NBFocuser.h"
#include "args.h"
#include "escape.h"
#include "exit_status.h"
#include "output.h"

namespace cli {
namespace {

using Getter = int (*)(int, char*);

// Indexes of the focusers whose text field (serial or name) is exactly text.
std::vector<int> matching(const std::vector<int>& ids, Getter get, const std::string& text) {
    std::vector<int> found;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        TextBuffer field{};
        if (get(ids[i], field.data()) != NB_SUCCESS) continue;
        if (text.size() <= kTextField && std::strlen(field.data()) == text.size() &&
            std::memcmp(field.data(), text.data(), text.size()) == 0)
            found.push_back(static_cast<int>(i));
    }
    return found;
}

bool isIndex(const std::string& text) {
    if (text.empty() || text.size() > 2) return false;  // at most 32 focusers
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::vector<int> scanFocusers() {
    int count = 0;
    int ids[MAX_FOCUSERS];
    NBFocuserScan(&count, ids);
    return std::vector<int>(ids, ids + (count > 0 ? count : 0));
}

bool selectFocuser(const Session& session, Target& target, int& status) {
    const std::vector<int> ids = scanFocusers();
    if (ids.empty()) {
        status = failure(session,
                         "no focuser found (is one plugged in, and may this user open it? See the udev rule in the "
                         "manual page.)");
        return false;
    }
    if (!session.options.device) {
        if (ids.size() > 1) {
            status = usageError(session, std::to_string(ids.size()) +
                                             " focusers are attached; choose one with -d INDEX, SERIAL or NAME "
                                             "(see 'nbfocuser scan')");
            return false;
        }
        target = {0, ids[0]};
        return true;
    }
    const std::string& wanted = *session.options.device;
    if (isIndex(wanted) && std::stoul(wanted) < ids.size()) {
        const int index = static_cast<int>(std::stoul(wanted));
        target = {index, ids[static_cast<std::size_t>(index)]};
        return true;
    }
    for (auto [getter, what] : {std::pair<Getter, const char*>{NBFocuserGetSerialNumber, "serial number"},
                                std::pair<Getter, const char*>{NBFocuserGetFriendlyName, "friendly name"}}) {
        const std::vector<int> found = matching(ids, getter, wanted);
        if (found.size() == 1) {
            target = {found[0], ids[static_cast<std::size_t>(found[0])]};
            return true;
        }
        if (found.size() > 1) {
            status = failure(session, std::to_string(found.size()) + " focusers have the " + what + " '" +
                                          escapeText(wanted) + "'; choose one by its index");
            return false;
        }
    }
    status = failure(session, "no focuser has the index, serial number or friendly name '" + escapeText(wanted) +
                                  "' (" + std::to_string(ids.size()) + " attached; see 'nbfocuser scan')");
    return false;
}

bool selectWithVersion(const Session& session, Target& target, NBFocuserVersion& version, int& status) {
    if (!selectFocuser(session, target, status)) return false;
    if (const int result = NBFocuserGetVersion(target.id, &version); result != NB_SUCCESS) {
        status = deviceError(session, "reading the versions", result);
        return false;
    }
    return true;
}

}  // namespace cli
