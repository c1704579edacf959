// The client layer against the simulator: choosing a focuser, what status
// values mean, and following a focuser across an unplug.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "focuser_link.h"
#include "move_tracker.h"
#include "simulation.h"
#include "text_rule.h"
#include "result_names.h"
#include "support/sim_fixture.h"

namespace {

using nbclient::ChoiceError;
using nbclient::FocuserLink;
using nbclient::LinkEvent;
using nbclient::StatusRole;

// Starts from the stock Lark identity and replaces just the two names, so a case differs from its
// neighbours only in what it is about. The default protocol value is one that the generation test
// below expects to read as generation 2; pass a lower one for an older focuser.
nbsim::SimIdentity named(const char* serial, const char* friendly, std::uint32_t protocol = 0x10010000) {
    nbsim::SimIdentity identity = nbtest::larkIdentity(protocol);
    identity.serialNumber = serial;
    identity.friendlyName = friendly;
    return identity;
}

class ClientTest : public nbtest::SimFixture {};

// One row of the choice table. The error decides which of the last two fields is compared:
// chosenSerial for None, messagePart for a refusal. The field that does not apply is left as an
// empty string.
struct ChoiceCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> plugged;  // serial, friendly name
    const char* wanted;
    ChoiceError error;
    const char* chosenSerial;    // when chosen
    const char* messagePart;     // when refused
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in failure
// output instead of a dump of the struct's bytes. It has to stay in the same namespace as
// ChoiceCase to be found.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ChoiceTest : public ClientTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceTest, ChoosesOrRefusesNamingTheCandidates) {
    const ChoiceCase& c = GetParam();
    // The plugging order matters: the rows that choose by index, and the numbers expected in the
    // messages, count from 0 in this order.
    for (auto [serial, friendly] : c.plugged) plug(named(serial, friendly));
    const std::vector<nbclient::FocuserIdentity> found = nbclient::scanFocusers();
    // Fatal on a mismatch, because choice.index is used below to index into found.
    ASSERT_EQ(found.size(), c.plugged.size());
    const nbclient::Choice choice = nbclient::chooseFocuser(found, c.wanted);
    EXPECT_EQ(choice.error, c.error) << choice.message;
    // The index means something only after a successful choice, so it is read in this branch
    // alone; a refusal is judged by its message.
    if (c.error == ChoiceError::None)
        EXPECT_EQ(found[choice.index].serialNumber, c.chosenSerial);
    else
        EXPECT_NE(choice.message.find(c.messagePart), std::string::npos) << choice.message;
}

// In serialBeforeName the text B2 is the first focuser's friendly name and the second one's serial
// number, and the serial number wins. In indexBeyondTheScan one focuser is attached, so index 1 is
// past the end and the message lists what index 0 is. In ambiguousName two equal friendly names
// are refused rather than settled by scan order.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChoiceTest,
    ::testing::Values(
        ChoiceCase{"noneAttached", {}, "", ChoiceError::NoneAttached, "", "no focuser"},
        ChoiceCase{"theOnlyOne", {{"A1", "Left"}}, "", ChoiceError::None, "A1", ""},
        ChoiceCase{"severalNamesThem", {{"A1", "Left"}, {"B2", "Right"}}, "", ChoiceError::Several, "",
                   "2 focusers are attached; choose one by serial number, friendly name or index: 0: A1 \"Left\", "
                   "1: B2 \"Right\""},
        ChoiceCase{"byIndex", {{"A1", "Left"}, {"B2", "Right"}}, "1", ChoiceError::None, "B2", ""},
        ChoiceCase{"bySerial", {{"A1", "Left"}, {"B2", "Right"}}, "B2", ChoiceError::None, "B2", ""},
        ChoiceCase{"byFriendlyName", {{"A1", "Left"}, {"B2", "Right"}}, "Left", ChoiceError::None, "A1", ""},
        ChoiceCase{"serialBeforeName", {{"A1", "B2"}, {"B2", "Right"}}, "B2", ChoiceError::None, "B2", ""},
        ChoiceCase{"ambiguousName", {{"A1", "Twin"}, {"B2", "Twin"}}, "Twin", ChoiceError::Ambiguous, "",
                   "2 focusers have the friendly name 'Twin'"},
        ChoiceCase{"indexBeyondTheScan", {{"A1", "Left"}}, "1", ChoiceError::NoMatch, "", "attached: 0: A1"},
        ChoiceCase{"caseMatters", {{"A1", "Left"}}, "left", ChoiceError::NoMatch, "", "'left'"}),
    [](const auto& row) { return row.param.name; });

TEST_F(ClientTest, IdentityCarriesGenerationAndVersions) {
    // The three focusers are plugged newest first, so found[0], found[1] and found[2] answer for
    // generations 2, 1 and 0. A protocol version of 0 gives generation 0 and does not drop the
    // focuser from the scan.
    plug(named("G2", "two", 0x10010000));
    plug(named("G1", "one", 0x10000300));
    plug(named("G0", "none", 0));
    const auto found = nbclient::scanFocusers();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].generation, 2);
    EXPECT_EQ(found[1].generation, 1);
    EXPECT_EQ(found[2].generation, 0);
    // The leading bytes of 0x10010000 are printed in decimal: 0x10 gives 16, 0x01 gives 1, and
    // then 0.
    EXPECT_EQ(nbclient::dottedVersion(found[0].version.protocolVersion), "16.1.0");
    EXPECT_EQ(found[0].model, "NimboFocuserLark");
    EXPECT_TRUE(found[0].complete);
}

TEST(StatusMap, BuildTimeMapIsTheSimulatorsLayout) {
    const nbclient::StatusFieldMap map;
    EXPECT_EQ(map.field(StatusRole::Position), "statusInt10");
    EXPECT_EQ(map.field(StatusRole::Moving), "statusByte8");
    EXPECT_EQ(map.field(StatusRole::Stalled), "statusByte9");
}

TEST(StatusMap, ReadingsHaveTheirMeanings) {
    // Value-initialised, so a field that is not set below is zero and cannot disturb a reading by
    // chance.
    NBFocuserStatus status{};
    // The raw field is unsigned while the position is signed: 0xFFFFFED4 is 2^32 - 300, which
    // becomes -300 when taken as two's complement.
    status.statusInt10 = 0xFFFFFED4;  // -300
    status.statusByte8 = 1;
    status.statusByte9 = 0;
    // Not zero on purpose: while the stalled role is mapped to statusByte9 this 7 must have no
    // effect, and it starts to count only after the remapping at the end of the test.
    status.statusShort16 = 7;
    status.thermistorTemperature = 2501;
    // INT32_MIN marks a sensor without a reading. It has to turn into an empty optional, not into
    // a temperature of about -21 million degrees.
    status.sensorTemperature = INT32_MIN;
    // Temperatures are in hundredths of a degree, so -5 means -0.05. The value is present from the
    // start, which shows that the generation, not the field, hides it in the first interpretation.
    status.secondThermistorTemperature = -5;
    nbclient::StatusFieldMap map;
    nbclient::Reading r = nbclient::interpret(status, map, 1);
    EXPECT_EQ(r.position, -300);
    EXPECT_TRUE(r.moving);
    EXPECT_FALSE(r.stalled);
    EXPECT_FALSE(r.sensor.has_value());
    EXPECT_DOUBLE_EQ(*r.temperature, 25.01);  // the thermistor's, the sensor having no reading
    EXPECT_FALSE(r.secondThermistor.has_value()) << "generation 1 has no second thermistor";

    // With both sources valid the sensor is preferred: 2400 gives 24.0, although the thermistor
    // still says 25.01.
    status.sensorTemperature = 2400;
    r = nbclient::interpret(status, map, 2);
    EXPECT_DOUBLE_EQ(*r.temperature, 24.0);
    EXPECT_DOUBLE_EQ(*r.secondThermistor, -0.05);

    std::string error;
    // statusByte9 is still 0, so a stall can only come from the 7 in statusShort16. The flag is
    // true for any non-zero value, not just for 1.
    ASSERT_TRUE(map.setField(StatusRole::Stalled, "statusShort16", error)) << error;
    EXPECT_TRUE(nbclient::interpret(status, map, 2).stalled);
}

TEST(StatusMap, RefusesUnknownAndTemperatureFields) {
    nbclient::StatusFieldMap map;
    std::string error;
    // Covers a name that does not exist, an empty one, and names that are refused although
    // thermistorTemperature is a real field of the status: a role may be mapped only to the fields
    // listed in the error.
    for (const char* name : {"statusByte10", "", "thermistorTemperature", "reserved"}) {
        EXPECT_FALSE(map.setField(StatusRole::Position, name, error)) << name;
        EXPECT_NE(error.find("statusInt10"), std::string::npos) << "the allowed names are listed: " << error;
    }
    // A refused setField leaves the earlier mapping in force, here after four failures in a row.
    EXPECT_EQ(map.field(StatusRole::Position), "statusInt10");
}

TEST(ResultNames, NameAndMeaningFromTheHeader) {
    EXPECT_EQ(nbclient::resultText(NB_ERROR_COMMUNICATION), "NB_ERROR_COMMUNICATION (the focuser did not answer)");
    // A code without a name still gives printable text that contains its number.
    EXPECT_EQ(nbclient::resultName(77), "result 77");
}

// Base for the tests that follow one focuser. It records the link's events in order, so a test can
// check how often a loss or a reattachment was reported as well as that it happened.
class LinkTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // A period of zero lets every call on a lost link rescan at once, so the tests need no
        // sleeping. A test about the waiting itself sets a longer period.
        link.setRescanPeriod(std::chrono::milliseconds(0));
        link.setListener([this](const LinkEvent& e) { events.push_back(e); });
    }
    FocuserLink link;
    std::vector<LinkEvent> events;
};

TEST_F(LinkTest, UnplugIsReportedOnceAndTheSameSerialIsReattached) {
    // Plugged first, so that it comes first in the scan and is the only candidate while MINE is
    // away. A link that took whatever focuser it found would land on this one.
    auto other = plug(named("OTHER", "other"));
    auto device = plug(named("MINE", "mine"));
    std::string error;
    ASSERT_TRUE(link.attach("MINE", error)) << error;
    const int firstId = link.identity().id;
    ASSERT_EQ(link.moveTo(250), NB_SUCCESS);
    // Ends the move by writing the simulated firmware state directly, without waiting for the
    // motor. The position 250 then serves as the mark by which the focuser is recognised after the
    // replug.
    locked([&] { device->firmware.position = 250; device->firmware.moving = false; });

    bus().unplug(device);
    NBFocuserStatus status{};
    // The failing call is what discovers the loss: it returns its own error, marks the link lost
    // and reports the event. The rescan is left to the next call.
    EXPECT_EQ(link.readStatus(status), NB_ERROR_COMMUNICATION);
    EXPECT_TRUE(link.lost());
    EXPECT_EQ(link.readStatus(status), NB_ERROR_COMMUNICATION) << "still gone after a rescan";
    ASSERT_EQ(events.size(), 1u) << "the loss is reported once";
    EXPECT_EQ(events[0].kind, LinkEvent::Kind::Lost);
    EXPECT_EQ(events[0].serialNumber, "MINE");

    bus().replug(device);
    nbclient::Reading reading;
    // One call does it all: it rescans, finds MINE, reattaches and then carries out the read, so
    // the caller sees plain success.
    ASSERT_EQ(link.readReading(nbclient::StatusFieldMap(), reading), NB_SUCCESS);
    EXPECT_EQ(reading.position, 250) << "the same focuser, not the other one";
    EXPECT_TRUE(link.attached());
    // Ids belong to a scan's object and change over an unplug, so callers must take the id from
    // the link again and not keep an old one.
    EXPECT_NE(link.identity().id, firstId);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, LinkEvent::Kind::Reattached);
}

TEST_F(LinkTest, WhileLostNothingIsSentBeforeTheRescanPeriod) {
    auto device = plug(named("MINE", "mine"));
    std::string error;
    ASSERT_TRUE(link.attach("", error)) << error;
    // Set after the attach, which had to go through first. From here a second rescan would need an
    // hour to pass.
    link.setRescanPeriod(std::chrono::hours(1));
    locked([&] { device->faults.silent = true; });
    // The first call finds the silence and loses the focuser. The next one may rescan without
    // waiting, and the period is counted from that rescan.
    EXPECT_EQ(link.stop(), NB_ERROR_COMMUNICATION);
    EXPECT_EQ(link.stop(), NB_ERROR_COMMUNICATION);  // the first rescan, at once: still silent
    // Forgets the traffic of the two calls above, so the check for an empty record covers only
    // what follows.
    clearSent(device);
    locked([&] { device->faults.silent = false; });
    // The focuser would answer again by now; the error comes from the link, which is still waiting
    // for the period to pass.
    EXPECT_EQ(link.stop(), NB_ERROR_COMMUNICATION);
    EXPECT_FALSE(link.service());
    EXPECT_TRUE(sent(device).empty()) << "no traffic until the period has passed";
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(LinkTest, AFocuserThatLeftAnotherScanIsFoundAgain) {
    auto device = plug(named("MINE", "mine"));
    std::string error;
    ASSERT_TRUE(link.attach("mine", error)) << error;
    const int firstId = link.identity().id;
    bus().unplug(device);
    scan();  // someone else's scan drops the object
    bus().replug(device);
    scan();  // and builds a new one under a new id
    // The focuser is plugged in and answers, but the id the link holds went away with the old
    // object. The link treats that error as a loss too, and the next call rescans and succeeds
    // under the new id.
    EXPECT_EQ(link.setZero(), NB_ERROR_INVALID_ID);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].result, NB_ERROR_INVALID_ID);
    EXPECT_EQ(link.setZero(), NB_SUCCESS);
    EXPECT_NE(link.identity().id, firstId);
}

TEST_F(LinkTest, NamesAreWrittenZeroPaddedAndReadBack) {
    plug(named("12", "mine"));
    plug(named("OTHER", "other"));
    const auto found = nbclient::scanFocusers();
    ASSERT_EQ(found.size(), 2u);
    link.adopt(found[0]);  // a serial number that reads like an index, taken from the scan as it is
    std::string refusal;
    ASSERT_EQ(link.writeFriendlyName("Short", refusal), NB_SUCCESS);
    std::string name;
    ASSERT_EQ(link.readFriendlyName(name), NB_SUCCESS);
    EXPECT_EQ(name, "Short");
    // Exactly the longest name allowed, which leaves no room inside the 32 bytes for a terminator.
    // It must still come back complete.
    ASSERT_EQ(link.writeBluetoothName(std::string(32, 'b'), refusal), NB_SUCCESS);
    ASSERT_EQ(link.readBluetoothName(name), NB_SUCCESS);
    EXPECT_EQ(name, std::string(32, 'b'));
    // Never cut to fit: refused whole, and the name stays.
    EXPECT_EQ(link.writeBluetoothName(std::string(33, 'c'), refusal), NB_ERROR_INVALID_PARAMETER);
    EXPECT_NE(refusal.find("at most 32 bytes"), std::string::npos) << refusal;
    ASSERT_EQ(link.readBluetoothName(name), NB_SUCCESS);
    EXPECT_EQ(name, std::string(32, 'b'));
    // Read by id and not through the link, since found still holds the name from before the write.
    EXPECT_EQ(nbclient::readIdentity(found[0].id, 0).friendlyName, "Short");
}

// A rescan during a silence builds an object that holds no protocol
// version; the link waits for a whole one instead of reattaching to it.
TEST_F(LinkTest, ASilenceDuringTheRescanIsFollowedBackToAWholeFocuser) {
    auto device = plug(named("MINE", "mine"));
    std::string error;
    ASSERT_TRUE(link.attach("", error)) << error;
    locked([&] { device->faults.silent = true; });
    NBFocuserStatus status{};
    // Loses the focuser; the call after it rescans during the silence.
    EXPECT_EQ(link.readStatus(status), NB_ERROR_COMMUNICATION);
    EXPECT_EQ(link.readStatus(status), NB_ERROR_COMMUNICATION);  // rescanned while silent
    EXPECT_TRUE(link.lost());

    // The version query lost at the identity read too: found, but not whole.
    locked([&] {
        device->faults.silent = false;
        // Swallows the reply to request code 0x02, the version query, and passes the others
        // through. The focuser is then found with its serial number but without a protocol
        // version.
        device->faults.filter = [](const nbsim::Frame& request, std::optional<nbsim::Frame> reply) {
            return request.code == 0x02 ? std::nullopt : reply;
        };
    });
    // The rescan does find the serial number, but the identity is not whole, so the link stays
    // lost and keeps the error.
    EXPECT_EQ(link.readStatus(status), NB_ERROR_COMMUNICATION);
    EXPECT_TRUE(link.lost());

    locked([&] { device->faults.filter = nullptr; });
    EXPECT_EQ(link.readStatus(status), NB_SUCCESS);
    EXPECT_TRUE(link.identity().whole());
    // One loss and one reattachment: the failed rescans in between add no events.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, LinkEvent::Kind::Reattached);
}

// A focuser silent when the link's own scan found it: its status reads
// answer NB_ERROR_INVALID_STATE, which the link takes as "rescan".
TEST_F(LinkTest, NoProtocolVersionMeansRescan) {
    auto device = plug(named("MINE", "mine"));
    // Installed before the attach, so that the link's own scan is the one that misses the version.
    locked([&] {
        device->faults.filter = [](const nbsim::Frame& request, std::optional<nbsim::Frame> reply) {
            return request.code == 0x02 ? std::nullopt : reply;
        };
    });
    std::string error;
    // Attaching needs a serial number that can be followed, not a whole identity, so it succeeds
    // here. The results kept for each query show which one failed.
    ASSERT_TRUE(link.attach("MINE", error)) << error;
    EXPECT_FALSE(link.identity().whole());
    EXPECT_EQ(link.identity().results.version, NB_ERROR_COMMUNICATION);
    EXPECT_EQ(link.identity().results.serialNumber, NB_SUCCESS);
    // Answering again does not repair the object already built: it still lacks the version, so the
    // next read fails, and only the rescan in the read after that fetches it.
    locked([&] { device->faults.filter = nullptr; });
    NBFocuserStatus status{};
    EXPECT_EQ(link.readStatus(status), NB_ERROR_INVALID_STATE);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].result, NB_ERROR_INVALID_STATE);
    EXPECT_EQ(link.readStatus(status), NB_SUCCESS);
    EXPECT_TRUE(link.identity().whole());
}

TEST_F(LinkTest, DetachedLinkRefusesWithoutTraffic) {
    auto device = plug(named("MINE", "mine"));
    // Checked before the attach below, whose scan may send identity queries of its own.
    EXPECT_EQ(link.stop(), NB_ERROR_INVALID_ID);
    EXPECT_TRUE(sent(device).empty());
    std::string error;
    EXPECT_FALSE(link.attach("nobody", error));
    EXPECT_NE(error.find("'nobody'"), std::string::npos);
    // A failed attach leaves the link detached, and neither the refusal nor the calls on a
    // detached link count as a loss, so no event is recorded.
    EXPECT_EQ(link.stop(), NB_ERROR_INVALID_ID);
    EXPECT_TRUE(events.empty());
}

struct TrackStep {
    int atMs;  // since the move was started
    std::int32_t position;
    bool moving;
    bool stalled;
};

struct TrackCase {
    const char* name;
    std::int32_t tolerance;
    std::vector<TrackStep> readings;
    nbclient::MoveTracker::Outcome outcome;  // of the last reading; the ones before give None
};

class MoveTrackerTest : public ::testing::TestWithParam<TrackCase> {};

// A move to 1000 with a start window of 500 ms, read at the times given.
TEST_P(MoveTrackerTest, JudgesTheMoveFromTheMovingFlagThePositionAndTheTime) {
    const TrackCase& c = GetParam();
    using Outcome = nbclient::MoveTracker::Outcome;
    // The settings are the start window followed by the tolerance in steps around the target.
    nbclient::MoveTracker tracker({std::chrono::milliseconds(500), c.tolerance});
    // A made-up point in time: the tracker gets the time as an argument, so the cases run at once
    // and do not depend on the machine's speed.
    const auto start = nbclient::MoveTracker::Clock::time_point{} + std::chrono::hours(1);
    tracker.start(1000, start);
    for (std::size_t i = 0; i < c.readings.size(); ++i) {
        nbclient::Reading reading;
        reading.position = c.readings[i].position;
        reading.moving = c.readings[i].moving;
        reading.stalled = c.readings[i].stalled;
        const Outcome got = tracker.update(reading, start + std::chrono::milliseconds(c.readings[i].atMs));
        // Each reading before the last must give None, so a verdict that comes too early fails at
        // its own index.
        EXPECT_EQ(got, i + 1 == c.readings.size() ? c.outcome : Outcome::None) << "reading " << i;
    }
    // The tracker stays active only while the move is undecided; each verdict, good or bad, ends
    // it.
    EXPECT_EQ(tracker.active(), c.outcome == Outcome::None);
    // Once only: the same reading again says nothing.
    nbclient::Reading last;
    last.position = c.readings.back().position;
    last.stalled = c.readings.back().stalled;
    if (c.outcome != Outcome::None) {
        EXPECT_EQ(tracker.update(last, start + std::chrono::hours(1)), Outcome::None);
    }
}

// The window edge is exact: in neverStarts the idle reading at 499 ms is still waited out and the
// one at 500 ms is StoppedShort. Once motion was seen, as at 450 ms in the late-flag case, an idle
// flag is judged by position. With a tolerance of 3, 997 is 3 steps off and has arrived, while
// 1004 is 4 off and has not. A stall is reported even inside the window.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveTrackerTest,
    ::testing::Values(
        TrackCase{"arrives", 0, {{10, 0, true, false}, {300, 600, true, false}, {600, 1000, false, false}},
                  nbclient::MoveTracker::Outcome::Arrived},
        // Polled every 10 ms: an idle flag before the motor starts is no stop.
        TrackCase{"lateFlagWithAShortPollingPeriod",
                  0,
                  {{10, 0, false, false}, {20, 0, false, false}, {30, 0, false, false}, {40, 0, false, false},
                   {400, 0, false, false}, {450, 10, true, false}, {2000, 1000, false, false}},
                  nbclient::MoveTracker::Outcome::Arrived},
        TrackCase{"neverStarts", 0, {{10, 0, false, false}, {499, 0, false, false}, {500, 0, false, false}},
                  nbclient::MoveTracker::Outcome::StoppedShort},
        TrackCase{"stopsShortAfterMoving", 0, {{100, 400, true, false}, {900, 700, false, false}},
                  nbclient::MoveTracker::Outcome::StoppedShort},
        TrackCase{"stallsInsideTheWindow", 0, {{100, 200, true, false}, {200, 250, false, true}},
                  nbclient::MoveTracker::Outcome::Stalled},
        TrackCase{"withinTheTolerance", 3, {{100, 500, true, false}, {900, 997, false, false}},
                  nbclient::MoveTracker::Outcome::Arrived},
        TrackCase{"justBeyondTheTolerance", 3, {{100, 500, true, false}, {900, 1004, false, false}},
                  nbclient::MoveTracker::Outcome::StoppedShort},
        // At the target the flag decides: still moving is not there yet.
        TrackCase{"atTheTargetButMoving", 0, {{100, 1000, true, false}, {5000, 1000, true, false}},
                  nbclient::MoveTracker::Outcome::None}),
    [](const auto& row) { return row.param.name; });

TEST(MoveTracker, AStallIsReportedOnceOnChangeAndAgainAfterForgetting) {
    nbclient::MoveTracker tracker;
    nbclient::Reading reading;
    // An empty optional means no change. Before the first reading no state is known, so even "not
    // stalled" is reported.
    EXPECT_EQ(tracker.stallChange(reading), std::optional<bool>(false)) << "the first reading is news";
    EXPECT_EQ(tracker.stallChange(reading), std::nullopt);
    reading.stalled = true;
    EXPECT_EQ(tracker.stallChange(reading), std::optional<bool>(true));
    EXPECT_EQ(tracker.stallChange(reading), std::nullopt);
    // Drops the remembered state, so a stall that is still going on is reported again although the
    // reading did not change.
    tracker.forgetStall();
    EXPECT_EQ(tracker.stallChange(reading), std::optional<bool>(true));
    reading.stalled = false;
    EXPECT_EQ(tracker.stallChange(reading), std::optional<bool>(false));
}

struct FollowCase {
    const char* name;
    std::vector<const char*> serials;  // plugged, in scan order; the first is asked for
    bool serialReadFails;              // the first one's serial-number query goes unanswered
    const char* reasonPart;            // empty: it can be followed
};

// Takes the link from LinkTest and the row from GoogleTest, so each case starts with a fresh,
// detached link.
class FollowTest : public LinkTest, public ::testing::WithParamInterface<FollowCase> {};

// The link finds a focuser again by its serial number alone, so one it
// could not tell apart after an unplug is refused at attach, and the server
// uses the same rule for the focusers it serves.
TEST_P(FollowTest, OnlyAFocuserWithASerialOfItsOwnIsFollowed) {
    const FollowCase& c = GetParam();
    std::vector<std::shared_ptr<nbsim::SimDevice>> devices;
    for (const char* serial : c.serials) devices.push_back(plug(named(serial, "name")));
    // Set before the first scan, so that the serial number is missing from the identity both here
    // and in the attach. Only the reply to request 0x03 is dropped; the focuser is found all the
    // same.
    if (c.serialReadFails)
        locked([&] {
            devices[0]->faults.filter = [](const nbsim::Frame& request, std::optional<nbsim::Frame> reply) {
                return request.code == 0x03 ? std::nullopt : reply;
            };
        });
    const std::vector<nbclient::FocuserIdentity> found = nbclient::scanFocusers();
    ASSERT_EQ(found.size(), c.serials.size());
    const std::string why = nbclient::unfollowableReason(found, 0);
    std::string error;
    // Asked for by index, because an empty, shared or unread serial number could not pick out the
    // first focuser.
    const bool attached = link.attach("0", error);
    if (*c.reasonPart == 0) {
        EXPECT_EQ(why, "");
        EXPECT_TRUE(attached) << error;
    } else {
        EXPECT_NE(why.find(c.reasonPart), std::string::npos) << why;
        EXPECT_FALSE(attached);
        // The link must refuse with the same reason as unfollowableReason, which ties the two
        // users of the rule together.
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
        EXPECT_EQ(link.stop(), NB_ERROR_INVALID_ID) << "nothing is followed";
    }
}

// In sharedSerialShownEscaped the serial number holds the raw byte 0x1B, and the reason shows it
// as the four characters \x1B, so the message itself carries no control byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, FollowTest,
    ::testing::Values(FollowCase{"ownSerial", {"A1", "B2"}, false, ""},
                      FollowCase{"emptySerial", {""}, false, "is empty"},
                      FollowCase{"sharedSerial", {"TWIN", "TWIN"}, false, "'TWIN' is shared"},
                      FollowCase{"sharedSerialShownEscaped", {"T\x1b", "T\x1b"}, false, "'T\\x1B' is shared"},
                      FollowCase{"serialUnread", {"A1"}, true, "could not be read"}),
    [](const auto& row) { return row.param.name; });

// Both ends, 0 and the maximum, belong to the travel. The value 2^40 has its low 32 bits all zero,
// so clamping after narrowing to 32 bits would give 0 instead of 1000.
TEST(Travel, ContainsAndClamps) {
    nbclient::Travel travel{1000};
    EXPECT_TRUE(travel.contains(0));
    EXPECT_TRUE(travel.contains(1000));
    EXPECT_FALSE(travel.contains(-1));
    EXPECT_FALSE(travel.contains(1001));
    EXPECT_EQ(travel.clamp(-5), 0);
    EXPECT_EQ(travel.clamp(int64_t{1} << 40), 1000);
}

// The text is a std::string and not a C string, so that a case can hold a zero byte inside it.
struct TextCase {
    const char* label;
    std::string text;
    nbclient::NameField field;
    const char* problem;  // a word of the refusal, or null when it may be written
};

class TextRuleTest : public ClientTest, public ::testing::WithParamInterface<TextCase> {};

// Every case through the write path on a focuser: a refused text sends
// nothing and leaves the name; an accepted one reads back as it was sent.
TEST_P(TextRuleTest, RefusedWholeWithAReasonOrWrittenAsItIs) {
    const TextCase& c = GetParam();
    auto device = plug(named("MINE", "before"));
    const int id = scan().ids.at(0);
    // The scan has read the identity, so its traffic is cleared first; the empty record below then
    // proves that a refused write sent nothing.
    clearSent(device);
    std::string refusal;
    const int result = nbclient::writeName(id, c.field, c.text, refusal);
    if (c.problem) {
        EXPECT_EQ(result, NB_ERROR_INVALID_PARAMETER);
        EXPECT_NE(refusal.find(c.problem), std::string::npos) << refusal;
        EXPECT_TRUE(sent(device).empty());
        // The refusal is put through the text rule itself, with a generous limit, to show that it
        // does not repeat the control or broken bytes it complains about.
        EXPECT_EQ(nbclient::textProblem(refusal, 1000, "refusal"), "") << "the refusal itself is safe to show";
    } else {
        EXPECT_EQ(result, NB_SUCCESS) << refusal;
        // Room for 32 bytes and a terminator, the longest text in the accepted cases.
        char text[33] = {};
        // The three getters share a signature, so one pointer chosen by field serves every
        // accepted case.
        const auto get = c.field == nbclient::NameField::BluetoothName ? NBFocuserGetBluetoothName
                         : c.field == nbclient::NameField::SerialNumber ? NBFocuserGetSerialNumber
                                                                       : NBFocuserGetFriendlyName;
        ASSERT_EQ(get(id, text), NB_SUCCESS);
        EXPECT_EQ(std::string(text), c.text);
    }
}

// Limits count bytes, not characters: 31 letters and a two-byte é are 32 characters but 33 bytes,
// hence refused. cutSequence is exactly 32 bytes long, so its unfinished last sequence is the only
// thing wrong with it. The c1 case is valid UTF-8, for U+009B, and is refused as a control
// character. The zeroByte text is built with its length, without which it would end after the
// first letter.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextRuleTest,
    ::testing::Values(
        TextCase{"plain", "Left scope", nbclient::NameField::FriendlyName, nullptr},
        TextCase{"utf8", "Caf\xC3\xA9 \xE2\x98\x85", nbclient::NameField::FriendlyName, nullptr},
        TextCase{"exactly32", std::string(32, 'n'), nbclient::NameField::BluetoothName, nullptr},
        TextCase{"latin1", "Caf\xE9", nbclient::NameField::FriendlyName, "UTF-8"},
        TextCase{"overlong", "\xC0\xAF", nbclient::NameField::FriendlyName, "UTF-8"},
        TextCase{"surrogate", "\xED\xA0\x80", nbclient::NameField::BluetoothName, "UTF-8"},
        TextCase{"cutSequence", std::string(31, 'a') + "\xC3", nbclient::NameField::FriendlyName, "UTF-8"},
        TextCase{"tab", "a\tb", nbclient::NameField::FriendlyName, "control"},
        TextCase{"newline", "a\nb", nbclient::NameField::BluetoothName, "control"},
        TextCase{"escape", "\x1B[2J", nbclient::NameField::FriendlyName, "control"},
        TextCase{"delete", "a\x7F", nbclient::NameField::FriendlyName, "control"},
        TextCase{"c1", "a\xC2\x9B", nbclient::NameField::FriendlyName, "control"},
        TextCase{"zeroByte", std::string("a\0b", 3), nbclient::NameField::FriendlyName, "control"},
        TextCase{"overlongName", std::string(33, 'n'), nbclient::NameField::FriendlyName, "at most 32 bytes"},
        TextCase{"overlongByUtf8", std::string(31, 'n') + "\xC3\xA9", nbclient::NameField::FriendlyName,
                 "at most 32 bytes"},
        TextCase{"serialKey", std::string(NBFOCUSER_SERIAL_WRITE_PREFIX) + "X", nbclient::NameField::FriendlyName,
                 "serial number"},
        TextCase{"serial", "NEW-SERIAL", nbclient::NameField::SerialNumber, nullptr},
        TextCase{"serialTooLong", std::string(25, 's'), nbclient::NameField::SerialNumber, "at most 24 bytes"}),
    [](const ::testing::TestParamInfo<TextCase>& param) { return std::string(param.param.label); });

TEST(TextRule, EscapingShowsEveryUnsafeByteAndKeepsUtf8) {
    // The literal with C2 9B is split before its b because a hex escape takes in each hex digit
    // that follows, and b is one. A backslash is doubled, so an escape in the output cannot be
    // confused with a backslash that was in the text.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"back\\slash", "back\\\\slash"},
        {"Caf\xE9", "Caf\\xE9"},
        {"\x1B[2J", "\\x1B[2J"},
        {"a\xC2\x9B" "b", "a\\xC2\\x9Bb"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"\x7F", "\\x7F"},
    };
    for (const auto& [raw, shown] : cases) {
        EXPECT_EQ(nbclient::escapeText(raw), shown) << raw;
        // Whatever went in, the escaped form passes the text rule.
        EXPECT_EQ(nbclient::textProblem(nbclient::escapeText(raw), 1000, "text"), "") << raw;
    }
}

// The stored form: text that keeps the rule stays as it is (an earlier
// file's serial number with a backslash still finds its entry); anything
// else is its escaped form, which is stored as it is in turn.
TEST(TextRule, StoredFormIsTheTextOrItsEscapedForm) {
    // The form is chosen for the text as a whole: back\slash stays as it is, but with a tab added
    // its backslash is doubled as well. C2 85 is a control character while C2 A0 is just past that
    // range and stays. F4 90 80 80 would be U+110000, above the last code point, and E2 82 lacks
    // its third byte, so both are escaped byte by byte.
    const std::pair<std::string, std::string> cases[] = {
        {"Sim focuser 1", "Sim focuser 1"},
        {"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xad", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xad"},
        {"back\\slash", "back\\slash"},
        {"back\\slash\t", "back\\\\slash\\t"},
        {"Caf\xe9", "Caf\\xE9"},
        {"a\tb\n", "a\\tb\\n"},
        {std::string("nul\0in", 6), "nul\\x00in"},
        {"del\x7f", "del\\x7F"},
        {"c1\xc2\x85", "c1\\xC2\\x85"},
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
        {"overlong\xc0\xaf", "overlong\\xC0\\xAF"},
        {"surrogate\xed\xa0\x80", "surrogate\\xED\\xA0\\x80"},
        {"beyond\xf4\x90\x80\x80", "beyond\\xF4\\x90\\x80\\x80"},
        {"cut\xe2\x82", "cut\\xE2\\x82"},
        {"\xff\xfe", "\\xFF\\xFE"},
    };
    for (const auto& [raw, stored] : cases) {
        EXPECT_EQ(nbclient::storableText(raw), stored) << stored;
        // isPlainText must agree with storableText: a text is plain exactly when storing it
        // changes nothing.
        EXPECT_EQ(nbclient::isPlainText(raw), raw == stored) << stored;
        // Storing twice equals storing once, so text loaded from a file and saved again does not
        // gain more backslashes each time.
        EXPECT_EQ(nbclient::storableText(stored), stored) << "stored text is stored as it is: " << stored;
    }
}

TEST(TextRule, CutsNeverSplitASequenceOrAnEscape) {
    // The limit is a maximum, and the cut moves back to the last whole unit. The text a\xE9\xE9 is
    // 9 bytes long; a limit of 6 falls inside the second escape, so 5 bytes remain. A doubled
    // backslash also counts as one unit: with a limit of 2 only the a is left.
    const std::tuple<std::string, std::size_t, std::string> cases[] = {
        {"abcdef", 4, "abcd"},
        {"ab\xc3\xa9", 3, "ab"},
        {"ab\xf0\x9f\x94\xad", 5, "ab"},
        {"a\\xE9\\xE9", 6, "a\\xE9"},
        {"a\\\\b", 2, "a"},
        {"ab\\t", 3, "ab"},
        {"short", 64, "short"},
    };
    for (const auto& [text, limit, cut] : cases) EXPECT_EQ(nbclient::cutText(text, limit), cut) << text;
}

// The front ends' one simulation: reports are counted, never kept, however
// long it runs (a tool's shell, a server running for days).
TEST_F(ClientTest, ASimulationCountsItsTrafficAndKeepsNoReport) {
    nbsim::Simulation simulation;
    std::string error;
    // A list with one unknown model is refused, and the same object can still be started with a
    // good list afterwards.
    EXPECT_FALSE(simulation.start("lark,nothing", error));
    EXPECT_NE(error.find("--simulate: unknown model"), std::string::npos) << error;
    ASSERT_TRUE(simulation.start("lark,main", error)) << error;
    ASSERT_EQ(simulation.size(), 2u);
    FocuserLink link;
    ASSERT_TRUE(link.attach("NBF-SIM-0002", error)) << error;
    NBFocuserStatus status{};
    // Three reads and one move give the exact counts of 3 and 1 below.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(link.readStatus(status), NB_SUCCESS);
    ASSERT_EQ(link.moveTo(10), NB_SUCCESS);
    const auto device = simulation.bySerial("NBF-SIM-0002");
    ASSERT_EQ(device, simulation.at(1));
    EXPECT_TRUE(locked([&] { return device->sentReports.empty(); }));
    const nbsim::TrafficCounts traffic = simulation.traffic();
    EXPECT_EQ(traffic.status, 3u);
    EXPECT_EQ(traffic.motion, 1u);
    // Strictly more than the 3 + 1 reports sent by the test itself.
    EXPECT_GT(traffic.all, 4u);  // the scans' identity reads too

    nbsim::Simulation::setSilent(device, true);
    EXPECT_EQ(link.readStatus(status), NB_ERROR_COMMUNICATION);
    nbsim::Simulation::setSilent(device, false);
    nbsim::Simulation::setPlugged(device, false);
    // The new focuser gets the serial number ending in 0003: the number of the unplugged one is
    // not used again, so the two stay distinct.
    EXPECT_EQ(simulation.plugAnother(), 2u);
    EXPECT_NE(simulation.bySerial("NBF-SIM-0003"), nullptr);
    // An unknown serial number gives a null pointer, which callers have to check for.
    EXPECT_EQ(simulation.bySerial("NBF-SIM-0009"), nullptr);
}

}  // namespace
