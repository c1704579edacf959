// Polling, moves (with the driver's backlash), abort, sync and the limit.
#include <cmath>

#include "driver.h"
#include "indi_compat.h"
#include "result_names.h"

namespace nbindi {
namespace {

bool differs(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return true;
    return a && std::fabs(*a - *b) >= 0.005;
}

// NaN marks a missing temperature, since a number widget has no empty value and 0 would read as a
// real one.
double orNan(const std::optional<double>& v) { return v ? *v : std::nan(""); }

// Set for the span of a client's move request.
class Raised {
public:
    // The destructor lowers the flag on each way out of the scope. It writes false rather than the
    // earlier value, so two guards on one flag must not be nested.
    explicit Raised(bool& flag) : flag_(flag) { flag_ = true; }
    ~Raised() { flag_ = false; }
    Raised(const Raised&) = delete;
    Raised& operator=(const Raised&) = delete;

private:
    bool& flag_;
};

}  // namespace

// During an upload only the poll is skipped. The timer is still set again, so polling resumes by
// itself afterwards. When disconnected it is not set again, which ends the chain.
void NBFocuserDriver::TimerHit() {
    if (!isConnected()) return;
    // While an upload holds the library's lock, any call would block the event loop.
    if (!upload_.running()) poll();
    pollTimer_ = SetTimer(getCurrentPollingPeriod());
}

// The last position put into the property, not a fresh reading. The property holds a double, so it
// is rounded to the nearest step instead of cut off.
std::int32_t NBFocuserDriver::position() const {
    return static_cast<std::int32_t>(std::lround(compat::value(FocusAbsPosNP)));
}

// One status exchange per period.
void NBFocuserDriver::poll() {
    if (simulation_.running()) countSimulatedTraffic();
    nbclient::Reading reading;
    const int result = link_.readReading(fieldMap_, reading);
    handleLinkEvents();
    // A failure is logged when its code differs from the previous poll's: success, A, A, B warns
    // at the first A and at B.
    const bool repeated = result == lastPollResult_;
    lastPollResult_ = result;
    if (result != NB_SUCCESS) {
        // Once, not every period.
        if (!link_.lost() && !repeated) LOGF_WARN("Status not read: %s", nbclient::resultText(result).c_str());
        // A failed poll leaves lastReading_ and the shown values as they were.
        return;
    }
    applyReading(reading);
}

void NBFocuserDriver::applyReading(const nbclient::Reading& reading) {
    // Copied before lastReading_ is overwritten, because the comparisons below decide from it what
    // to publish.
    const std::optional<nbclient::Reading> last = lastReading_;
    lastReading_ = reading;

    // The state and the target are taken before update() and the cases below, which can end the
    // move. The state tells later whether anything changed, and the target goes into the messages.
    const IPState absBefore = compat::stateOf(FocusAbsPosNP);
    const std::int32_t target = tracker_.target();
    switch (tracker_.update(reading)) {
        case nbclient::MoveTracker::Outcome::None:
            break;
        case nbclient::MoveTracker::Outcome::Arrived:
            // The first leg of a backlash move has arrived. The second is taken out before it is
            // sent, so that its own arrival finds none left and ends the move. Between the legs
            // the properties keep their state. If sending fails, sendSegment() has already logged
            // why, hence the empty message.
            if (nextSegment_) {
                const std::int32_t next = *nextSegment_;
                nextSegment_.reset();
                if (!sendSegment(next)) endMove(IPS_ALERT, "");
            } else {
                compat::setState(FocusAbsPosNP, IPS_OK);
                compat::setState(FocusRelPosNP, IPS_OK);
            }
            break;
        case nbclient::MoveTracker::Outcome::Stalled:
            endMove(IPS_ALERT, "The focuser stalled at " + std::to_string(reading.position) + " on its way to " +
                                   std::to_string(target) + ".");
            break;
        case nbclient::MoveTracker::Outcome::StoppedShort:
            endMove(IPS_ALERT, "The focuser stopped at " + std::to_string(reading.position) + ", short of " +
                                   std::to_string(target) + ".");
            break;
    }
    // The state counts as well as the position, since a move can end at the position already
    // shown. The relative property is published only for a change of state, as its value is not
    // touched here.
    if (!last || last->position != reading.position || compat::stateOf(FocusAbsPosNP) != absBefore) {
        compat::setValue(FocusAbsPosNP, reading.position);
        // A move being started publishes this value with its own Busy.
        if (!startingMove_) {
            compat::apply(FocusAbsPosNP);
            if (compat::stateOf(FocusAbsPosNP) != absBefore) compat::apply(FocusRelPosNP);
        }
    }

    // An Alert is replaced by the first good reading even if the temperature is the same. With no
    // temperature the old number stays and the state turns Idle.
    if (!last || differs(last->temperature, reading.temperature) || TemperatureNP.getState() == IPS_ALERT) {
        if (reading.temperature) TemperatureNP[0u].setValue(*reading.temperature);
        TemperatureNP.setState(reading.temperature ? IPS_OK : IPS_IDLE);
        TemperatureNP.apply();
    }
    if (!last || differs(last->thermistor, reading.thermistor) || differs(last->sensor, reading.sensor) ||
        differs(last->secondThermistor, reading.secondThermistor) || TemperaturesNP.getState() == IPS_ALERT) {
        TemperaturesNP[0u].setValue(orNan(reading.thermistor));
        TemperaturesNP[1u].setValue(orNan(reading.sensor));
        // The third widget exists only from generation 2 on; readSettingsFromFocuser() decides
        // that.
        if (TemperaturesNP.size() > 2) TemperaturesNP[2u].setValue(orNan(reading.secondThermistor));
        TemperaturesNP.setState(IPS_OK);
        TemperaturesNP.apply();
    }
    // On change only: while stalled the light's own state is Alert, so it
    // cannot tell whether it was published already.
    if (!last) tracker_.forgetStall();
    if (const std::optional<bool> stalled = tracker_.stallChange(reading)) {
        StallLP[0u].setState(*stalled ? IPS_ALERT : IPS_OK);
        StallLP.setState(*stalled ? IPS_ALERT : IPS_OK);
        StallLP.apply();
    }
    // A reading that succeeded shows that the focuser answers again.
    if (IdentityTP.getState() == IPS_ALERT) {
        IdentityTP.setState(IPS_OK);
        IdentityTP.apply();
    }
}

// The tracker starts only once the command was accepted, so a failed send leaves no move to wait
// for.
bool NBFocuserDriver::sendSegment(std::int32_t target) {
    const int result = link_.moveTo(target);
    handleLinkEvents();
    if (result != NB_SUCCESS) {
        LOGF_ERROR("Move to %d failed: %s", target, nbclient::resultText(result).c_str());
        return false;
    }
    tracker_.start(target);
    return true;
}

// Both go together: a leftover segment would be sent at the next arrival, after a move it does not
// belong to.
void NBFocuserDriver::forgetMove() {
    tracker_.cancel();
    nextSegment_.reset();
}

// Sets the states without publishing them. applyReading() does that when it finds the state
// changed.
void NBFocuserDriver::endMove(IPState state, const std::string& message) {
    forgetMove();
    compat::setState(FocusAbsPosNP, state);
    compat::setState(FocusRelPosNP, state);
    if (!message.empty()) LOGF_ERROR("%s", message.c_str());
}

// The target is 64 bits wide so that a uint32_t or a relative sum reaches the travel check
// unwrapped. After the check it fits the int32_t casts.
IPState NBFocuserDriver::startMove(std::int64_t target) {
    if (!travel_.contains(target)) {
        LOGF_ERROR("Refused: %lld is outside the travel, 0 to %d.", static_cast<long long>(target),
                   travel_.maxPosition);
        return IPS_ALERT;
    }
    const std::int32_t backlash = backlashEnabled_ ? backlashSteps_ : 0;
    const MovePlan plan =
        planMove(position(), static_cast<std::int32_t>(target), lastApproach_, backlash, travel_);
    // Comes after the travel check, so a refused target leaves a running move tracked.
    // nextSegment_ and lastApproach_ are set only after the first leg was accepted.
    forgetMove();
    if (!sendSegment(plan.first)) return IPS_ALERT;
    nextSegment_ = plan.then;
    lastApproach_ = plan.approach;
    if (plan.then) LOGF_DEBUG("Backlash: by way of %d.", plan.first);
    return IPS_BUSY;
}

// A move that finds the focuser lost brings it back when a rescan is due;
// the status is read first, so that the move (a relative one, a backlash
// plan) starts from where the focuser is now, not from before the loss.
void NBFocuserDriver::readIfLost() {
    if (link_.lost()) poll();
}

IPState NBFocuserDriver::MoveAbsFocuser(uint32_t targetTicks) {
    // Raised before readIfLost(), whose poll would otherwise publish the position with the state
    // from before the move.
    const Raised starting(startingMove_);
    readIfLost();
    return startMove(targetTicks);
}

IPState NBFocuserDriver::MoveRelFocuser(FocusDirection dir, uint32_t ticks) {
    const Raised starting(startingMove_);
    readIfLost();
    // Widened before the sign is applied: negated as uint32_t, 100 would become 4294967196.
    const std::int64_t distance = std::int64_t{ticks};
    return startMove(nbclient::relativeTarget(position(), dir == FOCUS_INWARD ? -distance : distance));
}

bool NBFocuserDriver::AbortFocuser() {
    const int result = link_.stop();
    handleLinkEvents();
    // Read before forgetMove() clears it. The move is forgotten even if the stop failed, so no
    // second leg follows an abort.
    const bool wasMoving = tracker_.active();
    forgetMove();
    if (result != NB_SUCCESS) {
        LOGF_ERROR("Stop failed: %s", nbclient::resultText(result).c_str());
        return false;
    }
    if (wasMoving) {
        compat::setState(FocusAbsPosNP, IPS_IDLE);
        compat::setState(FocusRelPosNP, IPS_IDLE);
        compat::apply(FocusRelPosNP);
    }
    poll();  // where it stopped
    return true;
}

bool NBFocuserDriver::SyncFocuser(uint32_t ticks) {
    // Checked before the cast below: 3000000000 is refused here instead of turning negative.
    if (!travel_.contains(ticks)) {
        LOGF_ERROR("Refused: %u is outside the travel, 0 to %d.", ticks, travel_.maxPosition);
        return false;
    }
    const int result = link_.sync(static_cast<std::int32_t>(ticks));
    handleLinkEvents();
    if (result != NB_SUCCESS) {
        LOGF_ERROR("Sync failed: %s", nbclient::resultText(result).c_str());
        return false;
    }
    return true;
}

bool NBFocuserDriver::SetFocuserMaxPosition(uint32_t ticks) {
    if (!nbclient::validMaxPosition(ticks)) {
        LOGF_ERROR("Refused: the travel limit must be from 1 to %d.", INT32_MAX);
        return false;
    }
    travel_.maxPosition = static_cast<std::int32_t>(ticks);
    return INDI::Focuser::SetFocuserMaxPosition(ticks);
}

bool NBFocuserDriver::SetFocuserBacklash(int32_t steps) {
    // Zero is accepted and plans the same as backlash switched off.
    if (steps < 0) return false;
    backlashSteps_ = steps;
    return true;
}

bool NBFocuserDriver::SetFocuserBacklashEnabled(bool enabled) {
    backlashEnabled_ = enabled;
    return true;
}

}  // namespace nbindi
