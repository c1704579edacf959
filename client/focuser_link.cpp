#include "focuser_link.h"

#include <cstring>
#include <utility>

namespace nbclient {
namespace {

constexpr std::size_t kTextBuffer = 33;

// out is written only on success; a failed read leaves the caller's text as it was.
int readText(FocuserLink& link, int (*get)(int, char*), std::string& out) {
    char text[kTextBuffer] = {};
    const int result = link.call([&](int id) { return get(id, text); });
    if (result == NB_SUCCESS) out = textField(text);
    return result;
}

const char* reason(int result) {
    switch (result) {
        case NB_ERROR_COMMUNICATION: return "it does not answer";
        case NB_ERROR_INVALID_STATE: return "it was silent when it was found";
        default: return "it left the scan";
    }
}

}  // namespace

FocuserLink::FocuserLink(std::chrono::milliseconds rescanPeriod) : rescanPeriod_(rescanPeriod) {}

bool FocuserLink::attach(const std::string& wanted, std::string& error) {
    std::lock_guard<std::mutex> scanning(scanMutex_);
    const std::vector<FocuserIdentity> focusers = scanFocusers();
    const Choice choice = chooseFocuser(focusers, wanted);
    if (choice.error != ChoiceError::None) {
        error = choice.message;
        return false;
    }
    if (const std::string why = unfollowableReason(focusers, choice.index); !why.empty()) {
        error = "focuser " + std::to_string(choice.index) + " cannot be followed across an unplug: " + why;
        return false;
    }
    adopt(focusers[choice.index]);
    return true;
}

void FocuserLink::adopt(const FocuserIdentity& focuser) {
    std::lock_guard<std::mutex> guard(mutex_);
    identity_ = focuser;
    attached_ = true;
    lost_ = false;
}

// identity_ is kept, so identity() still returns the last focuser after a detach.
void FocuserLink::detach() {
    std::lock_guard<std::mutex> guard(mutex_);
    attached_ = false;
    lost_ = false;
}

bool FocuserLink::attached() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return attached_ && !lost_;
}

bool FocuserLink::lost() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return attached_ && lost_;
}

FocuserIdentity FocuserLink::identity() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return identity_;
}

void FocuserLink::setListener(Listener listener) {
    std::lock_guard<std::mutex> guard(mutex_);
    listener_ = std::move(listener);
}

// Applies from the next rescan on; a nextRescan_ already set keeps its time.
void FocuserLink::setRescanPeriod(std::chrono::milliseconds period) {
    std::lock_guard<std::mutex> guard(mutex_);
    rescanPeriod_ = period;
}

// The listener is copied under the lock and run without it, so one just replaced can still receive
// an event in progress.
void FocuserLink::emit(const LinkEvent& event) {
    Listener listener;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        listener = listener_;
    }
    if (listener) listener(event);
}

int FocuserLink::currentId(int& id) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!attached_) return NB_ERROR_INVALID_ID;
    if (lost_ && !tryReattach(lock)) return NB_ERROR_COMMUNICATION;
    id = identity_.id;
    return NB_SUCCESS;
}

// Called with mutex_ held; returns with it held. The scan itself runs
// without it, so that readers of the link's state never wait for a scan.
bool FocuserLink::tryReattach(std::unique_lock<std::mutex>& lock) {
    if (Clock::now() < nextRescan_) return false;
    std::unique_lock<std::mutex> scanning(scanMutex_, std::try_to_lock);
    if (!scanning.owns_lock()) return false;  // another thread is rescanning
    nextRescan_ = Clock::now() + rescanPeriod_;
    const std::string serial = identity_.serialNumber;
    lock.unlock();
    const std::vector<FocuserIdentity> focusers = scanFocusers();
    const Choice choice = chooseBySerial(focusers, serial);
    lock.lock();
    // A focuser found again but not whole (silent while the scan built its
    // object) would answer every status read with NB_ERROR_INVALID_STATE:
    // it is left for a later rescan.
    const bool found = choice.error == ChoiceError::None && focusers[choice.index].whole();
    if (!found || !attached_ || !lost_ || identity_.serialNumber != serial) return !lost_ && attached_;
    identity_ = focusers[choice.index];
    lost_ = false;
    LinkEvent event{LinkEvent::Kind::Reattached, serial, NB_SUCCESS,
                    "focuser " + serial + " is back (device id " + std::to_string(identity_.id) + ")"};
    lock.unlock();
    scanning.unlock();
    emit(event);
    lock.lock();
    return attached_ && !lost_;
}

void FocuserLink::markLost(int id, int result) {
    LinkEvent event;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!attached_ || lost_ || identity_.id != id) return;  // reported already, or another focuser by now
        lost_ = true;
        nextRescan_ = Clock::now();  // the first rescan is due at the next call
        event = {LinkEvent::Kind::Lost, identity_.serialNumber, result,
                 "focuser " + identity_.serialNumber + " is gone (" +
                     reason(result) +
                     "); looking for it again"};
    }
    emit(event);
}

// currentId() is called for the rescan it may run. A link not yet lost makes no library call here,
// so an unplug goes unnoticed until a real call fails.
bool FocuserLink::service() {
    int id;
    return currentId(id) == NB_SUCCESS;
}

int FocuserLink::readStatus(NBFocuserStatus& status) {
    return call([&](int id) { return NBFocuserGetStatus(id, &status); });
}

// reading changes only on success; the generation comes from the stored identity, without a query.
int FocuserLink::readReading(const StatusFieldMap& map, Reading& reading) {
    NBFocuserStatus status{};
    const int result = readStatus(status);
    if (result == NB_SUCCESS) reading = interpret(status, map, identity().generation);
    return result;
}

int FocuserLink::moveTo(std::int32_t position) {
    return call([&](int id) { return NBFocuserMoveTo(id, position); });
}
int FocuserLink::moveBy(std::int32_t distance) {
    return call([&](int id) { return NBFocuserMove(id, distance); });
}
int FocuserLink::stop() { return call(NBFocuserStopMove); }
int FocuserLink::sync(std::int32_t position) {
    return call([&](int id) { return NBFocuserSyncPosition(id, position); });
}
int FocuserLink::setZero() { return call(NBFocuserSetZeroPosition); }
int FocuserLink::clearStall() { return call(NBFocuserClearStall); }
int FocuserLink::factoryReset() { return call(NBFocuserFactoryReset); }
int FocuserLink::readConfig(NBFocuserConfig& config) {
    return call([&](int id) { return NBFocuserGetConfig(id, &config); });
}
int FocuserLink::writeConfig(const NBFocuserConfig& config) {
    return call([&](int id) { return NBFocuserSetConfig(id, &config); });
}
int FocuserLink::readFriendlyName(std::string& name) { return readText(*this, NBFocuserGetFriendlyName, name); }
int FocuserLink::writeFriendlyName(const std::string& name, std::string& refusal) {
    return writeName(NameField::FriendlyName, name, refusal);
}
int FocuserLink::readBluetoothName(std::string& name) { return readText(*this, NBFocuserGetBluetoothName, name); }
int FocuserLink::writeBluetoothName(const std::string& name, std::string& refusal) {
    return writeName(NameField::BluetoothName, name, refusal);
}
int FocuserLink::writeName(NameField field, const std::string& text, std::string& refusal) {
    if (refusal = nameProblem(field, text); !refusal.empty()) return NB_ERROR_INVALID_PARAMETER;
    return call([&](int id) { return nbclient::writeName(id, field, text, refusal); });
}
int FocuserLink::upgradeFirmware(const unsigned char* package, int length) {
    return call([&](int id) { return NBFocuserFirmwareUpgrade(id, package, length); });
}

}  // namespace nbclient
