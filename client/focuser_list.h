// The focusers attached now, with what tells them apart, and the choice of
// one by serial number, friendly name or scan index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "NBFocuser.h"

namespace nbclient {

// 0 (no protocol version: status and configuration are refused), 1 or 2:
// the public header's rule, the library's own.
int generationOf(std::uint32_t protocolVersion);
// A version word as "a.b.c" (bits 31-24, 23-16, 15-8).
std::string dottedVersion(std::uint32_t version);

// What each identity read returned, so that a front end can say which
// failed and why.
struct IdentityResults {
    int serialNumber = NB_ERROR_INVALID_ID;
    int friendlyName = NB_ERROR_INVALID_ID;
    int model = NB_ERROR_INVALID_ID;
    int version = NB_ERROR_INVALID_ID;
};

struct FocuserIdentity {
    int id = -1;        // the library's device id, in this process only
    std::size_t index = 0;  // place in the scan
    std::string serialNumber;
    std::string friendlyName;
    std::string model;
    NBFocuserVersion version{};
    int generation = 0;
    IdentityResults results;
    bool complete = false;  // every identity read succeeded

    // Enough to be followed across a rescan and to read a status: the
    // protocol version known and the serial number read.
    bool whole() const {
        return results.version == NB_SUCCESS && generation != 0 && results.serialNumber == NB_SUCCESS;
    }
};

// Scans (the library's one scan) and reads each focuser's identity.
std::vector<FocuserIdentity> scanFocusers();
// The identity of one registered focuser.
FocuserIdentity readIdentity(int id, std::size_t index);

// A 32-byte text field as it is, up to its first zero byte.
std::string textField(const char* field33);

enum class ChoiceError { None, NoneAttached, Several, NoMatch, Ambiguous };

struct Choice {
    ChoiceError error = ChoiceError::None;
    std::size_t index = 0;  // into the list, when error is None
    std::string message;    // why, naming the candidates, when not
};

// wanted: a scan index, else a serial number, else a friendly name (exact);
// empty: the only focuser attached.
Choice chooseFocuser(const std::vector<FocuserIdentity>& focusers, const std::string& wanted);
// Whether focusers[index] can be followed across an unplug, which finds it
// again by its serial number: empty when it can, else why not (its serial
// number unread, empty, or shared with another focuser of the scan), the
// number shown escaped.
std::string unfollowableReason(const std::vector<FocuserIdentity>& focusers, std::size_t index);

// Only by serial number, for finding a focuser again after a rescan.
Choice chooseBySerial(const std::vector<FocuserIdentity>& focusers, const std::string& serialNumber);

}  // namespace nbclient
