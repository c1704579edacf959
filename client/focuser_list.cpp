#include "focuser_list.h"

#include <cstring>

#include "text_rule.h"

namespace nbclient {
namespace {

constexpr std::size_t kTextBuffer = 33;  // 32-byte field and its terminating zero

// The length limit also keeps std::stoul within range. "07" passes and means 7; whether that
// focuser exists is checked by chooseFocuser().
bool isIndex(const std::string& text) {
    if (text.empty() || text.size() > 2) return false;  // at most 32 focusers
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string describe(const FocuserIdentity& focuser) {
    std::string text = std::to_string(focuser.index) + ": " +
                       (focuser.serialNumber.empty() ? std::string("(no serial number)") : focuser.serialNumber);
    if (!focuser.friendlyName.empty()) text += " \"" + focuser.friendlyName + "\"";
    return text;
}

std::string candidates(const std::vector<FocuserIdentity>& focusers) {
    std::string text;
    for (const FocuserIdentity& focuser : focusers) text += (text.empty() ? "" : ", ") + describe(focuser);
    return text;
}

// An empty wanted text matches nothing, so focusers without a serial number are not taken for one
// another.
std::vector<std::size_t> matching(const std::vector<FocuserIdentity>& focusers, const std::string& wanted,
                                  std::string FocuserIdentity::*field) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < focusers.size(); ++i)
        if (!wanted.empty() && focusers[i].*field == wanted) found.push_back(i);
    return found;
}

// The index 0 is only a filler here; check error before using it.
Choice fail(ChoiceError error, std::string message) { return Choice{error, 0, std::move(message)}; }

}  // namespace

int generationOf(std::uint32_t protocolVersion) { return NBFOCUSER_GENERATION_OF(protocolVersion); }

// The lowest byte is left out: 0x01020304 becomes "1.2.3".
std::string dottedVersion(std::uint32_t version) {
    return std::to_string((version >> 24) & 0xFF) + "." + std::to_string((version >> 16) & 0xFF) + "." +
           std::to_string((version >> 8) & 0xFF);
}

// Stops at the first zero or after 32 bytes, so a full field needs no terminator.
std::string textField(const char* field33) { return std::string(field33, strnlen(field33, kTextBuffer - 1)); }

FocuserIdentity readIdentity(int id, std::size_t index) {
    FocuserIdentity identity;
    identity.id = id;
    identity.index = index;
    char text[kTextBuffer];
    const auto read = [&](int (*get)(int, char*), std::string& out) {
        std::memset(text, 0, sizeof text);
        const int result = get(id, text);
        if (result == NB_SUCCESS) out = textField(text);
        return result;
    };
    IdentityResults& r = identity.results;
    r.serialNumber = read(NBFocuserGetSerialNumber, identity.serialNumber);
    r.friendlyName = read(NBFocuserGetFriendlyName, identity.friendlyName);
    r.model = read(NBFocuserGetProductModel, identity.model);
    r.version = NBFocuserGetVersion(id, &identity.version);
    if (r.version == NB_SUCCESS) identity.generation = generationOf(identity.version.protocolVersion);
    identity.complete = r.serialNumber == NB_SUCCESS && r.friendlyName == NB_SUCCESS && r.model == NB_SUCCESS &&
                        r.version == NB_SUCCESS;
    return identity;
}

// A failed scan and a scan that finds nothing both give an empty list. The index is the position
// in this scan and may differ in the next.
std::vector<FocuserIdentity> scanFocusers() {
    int count = 0;
    int ids[MAX_FOCUSERS];
    std::vector<FocuserIdentity> focusers;
    if (NBFocuserScan(&count, ids) != NB_SUCCESS) return focusers;
    for (int i = 0; i < count && i < MAX_FOCUSERS; ++i)
        focusers.push_back(readIdentity(ids[i], static_cast<std::size_t>(i)));
    return focusers;
}

// An index is tried first, then the serial number, then the friendly name. With 3 focusers
// attached, "2" picks the last one, while "5" is out of range and is tried as a serial number or
// name. Several matches on the serial number end the search with Ambiguous, without trying
// friendly names.
Choice chooseFocuser(const std::vector<FocuserIdentity>& focusers, const std::string& wanted) {
    if (focusers.empty()) return fail(ChoiceError::NoneAttached, "no focuser is attached");
    if (wanted.empty()) {
        if (focusers.size() == 1) return Choice{};
        return fail(ChoiceError::Several, std::to_string(focusers.size()) +
                                              " focusers are attached; choose one by serial number, friendly "
                                              "name or index: " + candidates(focusers));
    }
    if (isIndex(wanted) && std::stoul(wanted) < focusers.size()) return Choice{ChoiceError::None, std::stoul(wanted), {}};
    for (auto [field, what] : {std::pair{&FocuserIdentity::serialNumber, "serial number"},
                               std::pair{&FocuserIdentity::friendlyName, "friendly name"}}) {
        const std::vector<std::size_t> found = matching(focusers, wanted, field);
        if (found.size() == 1) return Choice{ChoiceError::None, found[0], {}};
        if (found.size() > 1)
            return fail(ChoiceError::Ambiguous, std::to_string(found.size()) + " focusers have the " + what + " '" +
                                                    wanted + "'; choose one by its index: " + candidates(focusers));
    }
    return fail(ChoiceError::NoMatch, "no focuser has the index, serial number or friendly name '" + wanted +
                                          "'; attached: " + candidates(focusers));
}

std::string unfollowableReason(const std::vector<FocuserIdentity>& focusers, std::size_t index) {
    const FocuserIdentity& focuser = focusers.at(index);
    if (focuser.results.serialNumber != NB_SUCCESS) return "its serial number could not be read";
    if (focuser.serialNumber.empty()) return "its serial number is empty";
    if (matching(focusers, focuser.serialNumber, &FocuserIdentity::serialNumber).size() > 1)
        return "its serial number '" + escapeText(focuser.serialNumber) + "' is shared with another focuser";
    return {};
}

// Neither index nor friendly name is considered. A duplicate serial number is an error, so a link
// looking for its focuser stays lost rather than take the first match.
Choice chooseBySerial(const std::vector<FocuserIdentity>& focusers, const std::string& serialNumber) {
    const std::vector<std::size_t> found = matching(focusers, serialNumber, &FocuserIdentity::serialNumber);
    if (found.size() == 1) return Choice{ChoiceError::None, found[0], {}};
    if (found.empty()) return fail(ChoiceError::NoMatch, "no focuser has the serial number '" + serialNumber + "'");
    return fail(ChoiceError::Ambiguous, std::to_string(found.size()) + " focusers have the serial number '" +
                                            serialNumber + "'");
}

}  // namespace nbclient
