// One served focuser: its link (client FocuserLink, which follows it across
// unplugs), its settings, the connection an Alpaca client asked for, and the
// status reading that concurrent requests share. Each focuser has its own
// lock; nothing here waits for another focuser.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "focuser_link.h"
#include "focuser_settings.h"
#include "move_tracker.h"

namespace nbalpaca {

struct StatusSample {
    int result = NB_SUCCESS;
    nbclient::Reading reading;
};

struct HistoryPoint {
    std::chrono::system_clock::time_point at;
    std::int32_t position;
    bool moving;
    std::optional<double> temperature;
};

class FocuserDevice {
public:
    FocuserDevice(std::string serialNumber, FocuserSettings settings, std::unique_ptr<nbclient::FocuserLink> link);

    std::uint32_t number() const { return number_; }
    const std::string& serialNumber() const { return serialNumber_; }
    nbclient::FocuserIdentity identity() const { return link_->identity(); }

    FocuserSettings settings() const;
    void setSettings(const FocuserSettings& settings);  // checked by the caller

    // Connected as Alpaca means it: the client asked for it and the focuser
    // answers as far as is known.
    bool connected() const;
    bool attached() const { return link_->attached(); }
    bool wantedConnection() const;
    // Reads the status first: a focuser that does not answer stays unconnected.
    int connect();
    void disconnect();

    // The status now. One exchange at a time: a read that arrives while one
    // is under way takes the reading it published last, without waiting,
    // when that reading is recent and no command was sent since it began
    // (as does one that arrives within a few milliseconds of a reading);
    // else it waits for the one under way and shares its result, unless a
    // command was sent after that one began. Moving, too, from a move until
    // the tracker has seen it end: a motor may raise its flag a little after
    // it took the move, and a client that polls IsMoving must not take that
    // for the arrival.
    StatusSample read();
    // The next read makes an exchange of its own (the world changed under
    // the simulation's switches).
    void forgetReading();

    // Clamped to 0..MaxStep by the caller.
    int moveTo(std::int32_t position);
    // The one road of a move from the Alpaca API and the setup page alike:
    // the target clamped to 0..MaxStep, then the distance it travels
    // checked against MaxIncrement.
    struct MoveOutcome {
        int result = NB_SUCCESS;
        std::int32_t target = 0;
        std::string refusal;  // beyond MaxIncrement; nothing was sent
    };
    MoveOutcome moveWithinTravel(std::int64_t wanted);
    int halt();
    // The position the focuser stands at called position, or 0; no motion.
    int sync(std::int32_t position);
    int setZero();

    // For the sampler: one read, kept in the history.
    void sample();
    std::vector<HistoryPoint> history() const;

    // "focuser NBF-SIM-0001 is unplugged or does not answer; ...", for errors.
    std::string goneText() const;

private:
    // A reading as published: never changed once made.
    struct Snapshot {
        StatusSample sample;
        std::uint64_t epoch;  // commandEpoch_ when its exchange began
        std::chrono::steady_clock::time_point at;
    };

    int command(int result);

    const std::uint32_t number_;
    const std::string serialNumber_;
    std::unique_ptr<nbclient::FocuserLink> link_;

    mutable std::mutex mutex_;
    FocuserSettings settings_;
    bool wanted_ = false;
    // The shared read: one in flight at a time.
    std::condition_variable readDone_;
    bool reading_ = false;
    std::uint64_t readEpoch_ = 0;  // commandEpoch_ when the read in flight began
    std::uint64_t readsDone_ = 0;
    std::atomic<std::uint64_t> commandEpoch_{0};  // written under mutex_
    StatusSample last_;
    nbclient::MoveTracker tracker_;
    // Read without the lock (std::atomic_load); replaced by each exchange,
    // with the tracker's word on moving.
    std::shared_ptr<const Snapshot> snapshot_;
    std::atomic<bool> exchanging_{false};
    std::deque<HistoryPoint> history_;
};

// Samples kept: an hour at one a second (the chart's longest span).
constexpr std::size_t kHistoryLength = 3600;

// How old a published reading may be and still answer a read that arrives
// during an exchange: well below a client's polling period, and below the
// library's exchange time-out, so a silent focuser's last good reading is
// not served for long.
constexpr std::chrono::milliseconds kSharedReadingAge{50};
// How old a published reading may be and still answer a read when no
// exchange is under way: clients that ask at nearly the same moment share
// one exchange even when it is over before the last of them asks; far below
// any polling period, and about as long as a few exchanges with a focuser.
constexpr std::chrono::milliseconds kReusedReadingAge{5};

}  // namespace nbalpaca
