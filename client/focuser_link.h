// One chosen focuser, followed across unplugs: a call that finds it gone
// (no answer, or its id no longer registered) reports the loss once; later
// calls rescan on a slow period and reattach to the same serial number under
// its new id, once it is whole again (FocuserIdentity::whole), without the caller doing anything. Safe to share between
// threads; no lock of its own is held across a library call.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "focuser_list.h"
#include "status_map.h"
#include "text_rule.h"
#include "travel.h"

namespace nbclient {

struct LinkEvent {
    enum class Kind { Lost, Reattached };
    Kind kind;
    std::string serialNumber;
    int result = NB_SUCCESS;  // what the call that found it gone returned (Lost)
    std::string message;      // one line for a log
};

class FocuserLink {
public:
    using Clock = std::chrono::steady_clock;
    using Listener = std::function<void(const LinkEvent&)>;

    explicit FocuserLink(std::chrono::milliseconds rescanPeriod = std::chrono::milliseconds(2000));

    // Scans and chooses (chooseFocuser's rules); on success the link follows
    // that focuser's serial number. False with the reason otherwise, also
    // when the chosen one cannot be followed (unfollowableReason).
    bool attach(const std::string& wanted, std::string& error);
    // Follows a focuser of a scan just made (scanFocusers), without another scan.
    void adopt(const FocuserIdentity& focuser);
    // Forgets the focuser; calls then return NB_ERROR_INVALID_ID.
    void detach();

    bool attached() const;  // attached and answering as far as is known
    bool lost() const;      // attached, but gone since the last call that found it
    FocuserIdentity identity() const;

    // Called after the link state changes, outside every lock of the link.
    void setListener(Listener listener);
    void setRescanPeriod(std::chrono::milliseconds period);

    // Runs f(id) for the focuser. NB_ERROR_COMMUNICATION or NB_ERROR_INVALID_ID
    // from it marks the link lost, and so does NB_ERROR_INVALID_STATE: the
    // library's object is not whole yet, and a rescan makes it so. While lost, a rescan runs when the period
    // has passed and f runs only once the focuser is back; otherwise the
    // call returns NB_ERROR_COMMUNICATION without traffic.
    template <class F>
    int call(F&& f) {
        int id;
        if (const int result = currentId(id); result != NB_SUCCESS) return result;
        const int result = f(id);
        if (result == NB_ERROR_COMMUNICATION || result == NB_ERROR_INVALID_ID || result == NB_ERROR_INVALID_STATE)
            markLost(id, result);
        return result;
    }

    // For a front end's timer: a rescan when lost and due. True when attached.
    bool service();

    // The usual calls, through call().
    int readStatus(NBFocuserStatus& status);
    int readReading(const StatusFieldMap& map, Reading& reading);
    int moveTo(std::int32_t position);
    int moveBy(std::int32_t distance);
    int stop();
    int sync(std::int32_t position);
    int setZero();
    int clearStall();
    int factoryReset();
    int readConfig(NBFocuserConfig& config);
    int writeConfig(const NBFocuserConfig& config);
    int readFriendlyName(std::string& name);
    // Names are checked first (nameProblem): a refused one is
    // NB_ERROR_INVALID_PARAMETER with the reason, and nothing is sent.
    int writeFriendlyName(const std::string& name, std::string& refusal);
    int readBluetoothName(std::string& name);
    int writeBluetoothName(const std::string& name, std::string& refusal);
    int writeName(NameField field, const std::string& text, std::string& refusal);
    int upgradeFirmware(const unsigned char* package, int length);

private:
    int currentId(int& id);
    void markLost(int id, int result);
    bool tryReattach(std::unique_lock<std::mutex>& lock);
    void emit(const LinkEvent& event);

    mutable std::mutex mutex_;
    std::mutex scanMutex_;  // one scan at a time; taken before mutex_, or only tried while holding it
    FocuserIdentity identity_;
    bool attached_ = false;
    bool lost_ = false;
    Clock::time_point nextRescan_{};
    std::chrono::milliseconds rescanPeriod_;
    Listener listener_;
};

}  // namespace nbclient
