/*
 * Serves one focuser to many request threads over a link that is slow next to memory. read() lets
 * one thread at a time talk to the focuser and gives its result to the others, through a published
 * snapshot or by waiting. Commands go through command(), which raises commandEpoch_, and a reading
 * that began under an older epoch is not handed to a later read. mutex_ guards the settings, the
 * tracker, the history and the state of the shared read; it is released during link calls.
 */
#include "focuser_device.h"

#include <cstdlib>

#include "text_rule.h"
#include "travel.h"

namespace nbalpaca {

FocuserDevice::FocuserDevice(std::string serialNumber, FocuserSettings settings,
                             std::unique_ptr<nbclient::FocuserLink> link)
    : number_(settings.deviceNumber),
      serialNumber_(std::move(serialNumber)),
      link_(std::move(link)),
      settings_(std::move(settings)) {}

FocuserSettings FocuserDevice::settings() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return settings_;
}

void FocuserDevice::setSettings(const FocuserSettings& settings) {
    std::lock_guard<std::mutex> guard(mutex_);
    const std::uint32_t number = settings_.deviceNumber;
    const std::string id = settings_.uniqueId;
    settings_ = settings;
    settings_.deviceNumber = number;  // identity is not the user's to change
    settings_.uniqueId = id;
    ++commandEpoch_;  // a new status map: no reading from before it
}

// Whole, too: a focuser found during a silence reads no status until a
// rescan has made it so.
bool FocuserDevice::connected() const {
    {
        // The lock ends before the link is asked, so a slow answer there does not hold up the
        // other methods.
        std::lock_guard<std::mutex> guard(mutex_);
        if (!wanted_) return false;
    }
    return link_->attached() && link_->identity().whole();
}

bool FocuserDevice::wantedConnection() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return wanted_;
}

// A failed read leaves wanted_ as it was, so a client that was connected already stays so.
int FocuserDevice::connect() {
    const StatusSample now = read();
    if (now.result == NB_SUCCESS) {
        std::lock_guard<std::mutex> guard(mutex_);
        wanted_ = true;
    }
    return now.result;
}

void FocuserDevice::disconnect() {
    std::lock_guard<std::mutex> guard(mutex_);
    wanted_ = false;
}

StatusSample FocuserDevice::read() {
    {
        // During an exchange a reading may be 50 ms old, since the alternative is to wait;
        // otherwise only 5 ms.
        const auto age = exchanging_.load(std::memory_order_acquire) ? kSharedReadingAge : kReusedReadingAge;
        const std::shared_ptr<const Snapshot> published = std::atomic_load(&snapshot_);
        // Null before the first exchange. A failed result is published as well and is reused under
        // the same limits.
        if (published && published->epoch == commandEpoch_.load() &&
            std::chrono::steady_clock::now() - published->at < age)
            return published->sample;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!reading_) break;
        const std::uint64_t done = readsDone_;
        // Whether the exchange under way began after the latest command. Say it began at epoch 7
        // and a command made it 8: this caller waits for it to end, drops its result and goes
        // round again, to join or start one at epoch 8.
        const bool fresh = readEpoch_ == commandEpoch_;
        // Waits on the count, not on reading_: another thread may have set reading_ again before
        // this one wakes.
        readDone_.wait(lock, [&] { return readsDone_ != done; });
        if (fresh) return last_;
    }
    reading_ = true;
    exchanging_.store(true, std::memory_order_release);
    readEpoch_ = commandEpoch_;
    const std::uint64_t epoch = readEpoch_;
    // Copied under the lock, as setSettings() may replace the map during the exchange.
    const nbclient::StatusFieldMap map = settings_.statusFields;
    lock.unlock();
    StatusSample sample;
    // Taken before the exchange, so that a reading's age includes the time spent getting it.
    const auto began = std::chrono::steady_clock::now();
    sample.result = link_->readReading(map, sample.reading);
    lock.lock();
    // A failed read tells nothing about the motion, so the tracker keeps its state.
    if (sample.result == NB_SUCCESS) {
        tracker_.update(sample.reading);
        if (tracker_.active()) sample.reading.moving = true;
    }
    // Carries the epoch from the start of the exchange: a command sent meanwhile has raised
    // commandEpoch_, and the snapshot is then never reused.
    std::atomic_store(&snapshot_, std::shared_ptr<const Snapshot>(new Snapshot{sample, epoch, began}));
    exchanging_.store(false, std::memory_order_release);
    last_ = sample;
    reading_ = false;
    ++readsDone_;
    readDone_.notify_all();
    return sample;
}

void FocuserDevice::forgetReading() { command(NB_SUCCESS); }

// The argument, a link call in most callers, is complete before this body runs. The epoch thus
// rises after the command, also when it failed, and a read that overlapped the command counts as
// old.
int FocuserDevice::command(int result) {
    std::lock_guard<std::mutex> guard(mutex_);
    ++commandEpoch_;
    return result;
}

int FocuserDevice::moveTo(std::int32_t position) { return command(link_->moveTo(position)); }

FocuserDevice::MoveOutcome FocuserDevice::moveWithinTravel(std::int64_t wanted) {
    const FocuserSettings s = settings();
    MoveOutcome outcome;
    // With maxStep 10000 and the focuser at 9900, a wish for 20000 becomes 10000, a travel of 100,
    // and only that 100 is held against maxIncrement.
    outcome.target = nbclient::Travel{s.maxStep}.clamp(wanted);
    const StatusSample now = read();
    if (now.result != NB_SUCCESS) {
        outcome.result = now.result;
        return outcome;
    }
    // What MaxIncrement limits is the travel the motor makes, after the
    // clamp: a move to beyond MaxStep from near it is a short one.
    if (std::llabs(std::int64_t{outcome.target} - now.reading.position) > s.maxIncrement) {
        outcome.refusal = "a move from " + std::to_string(now.reading.position) + " to " +
                          std::to_string(outcome.target) + " is longer than MaxIncrement " +
                          std::to_string(s.maxIncrement);
        return outcome;
    }
    // Alpaca knows no stall and has no member to clear one: a client's next
    // move is its answer to a move that stopped short, so it clears it.
    if (now.reading.stalled) {
        outcome.result = command(link_->clearStall());
        if (outcome.result != NB_SUCCESS) return outcome;
    }
    // Followed from before it is sent, so that no read in between says idle.
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // The lock covers the tracker alone: moveTo() ends in command(), which takes mutex_ itself
        // and would deadlock if it were still held.
        tracker_.start(outcome.target);
    }
    outcome.result = moveTo(outcome.target);
    if (outcome.result != NB_SUCCESS) {
        std::lock_guard<std::mutex> guard(mutex_);
        // Otherwise read() would go on reporting motion for a move that was not accepted.
        tracker_.cancel();
    }
    return outcome;
}

int FocuserDevice::halt() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Cancelled first, so that from here on the moving flag is the focuser's own word.
        tracker_.cancel();
    }
    return command(link_->stop());
}

int FocuserDevice::sync(std::int32_t position) { return command(link_->sync(position)); }

int FocuserDevice::setZero() { return command(link_->setZero()); }

void FocuserDevice::sample() {
    const StatusSample now = read();
    // A failed read leaves a gap in the history, not a made-up point.
    if (now.result != NB_SUCCESS) return;
    std::lock_guard<std::mutex> guard(mutex_);
    history_.push_back(
        {std::chrono::system_clock::now(), now.reading.position, now.reading.moving, now.reading.temperature});
    while (history_.size() > kHistoryLength) history_.pop_front();
}

std::vector<HistoryPoint> FocuserDevice::history() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return {history_.begin(), history_.end()};
}

std::string FocuserDevice::goneText() const {
    return "focuser " + nbclient::escapeText(serialNumber_) + " is unplugged or does not answer; it is taken up again when it is back";
}

}  // namespace nbalpaca
