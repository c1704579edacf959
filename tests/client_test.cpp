// The client layer against the simulator: choosing a focuser, what status
// values mean, and following a focuser across an unplug.
#include <gtest/gtest.h>

#include <vector>

#include "focuser_link.h"
#include "result_names.h"
#include "support/sim_fixture.h"

namespace {

using nbclient::ChoiceError;
using nbclient::FocuserLink;
using nbclient::LinkEvent;
using nbclient::StatusRole;

nbsim::SimIdentity named(const char* serial, const char* friendly, std::uint32_t protocol = 0x10010000) {
    nbsim::SimIdentity identity = nbtest::larkIdentity(protocol);
    identity.serialNumber = serial;
    identity.friendlyName = friendly;
    return identity;
}

class ClientTest : public nbtest::SimFixture {};

struct ChoiceCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> plugged;  // serial, friendly name
    const char* wanted;
    ChoiceError error;
    const char* chosenSerial;    // when chosen
    const char* messagePart;     // when refused
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ChoiceTest : public ClientTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceTest, ChoosesOrRefusesNamingTheCandidates) {
    const ChoiceCase& c = GetParam();
    for (auto [serial, friendly] : c.plugged) plug(named(serial, friendly));
    const std::vector<nbclient::FocuserIdentity> found = nbclient::scanFocusers();
    ASSERT_EQ(found.size(), c.plugged.size());
    const nbclient::Choice choice = nbclient::chooseFocuser(found, c.wanted);
    EXPECT_EQ(choice.error, c.error) << choice.message;
    if (c.error == ChoiceError::None)
        EXPECT_EQ(found[choice.index].serialNumber, c.chosenSerial);
    else
        EXPECT_NE(choice.message.find(c.messagePart), std::string::npos) << choice.message;
}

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
    plug(named("G2", "two", 0x10010000));
    plug(named("G1", "one", 0x10000300));
    plug(named("G0", "none", 0));
    const auto found = nbclient::scanFocusers();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].generation, 2);
    EXPECT_EQ(found[1].generation, 1);
    EXPECT_EQ(found[2].generation, 0);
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
    NBFocuserStatus status{};
    status.statusInt10 = 0xFFFFFED4;  // -300
    status.statusByte8 = 1;
    status.statusByte9 = 0;
    status.statusShort16 = 7;
    status.thermistorTemperature = 2501;
    status.sensorTemperature = INT32_MIN;
    status.secondThermistorTemperature = -5;
    nbclient::StatusFieldMap map;
    nbclient::Reading r = nbclient::interpret(status, map, 1);
    EXPECT_EQ(r.position, -300);
    EXPECT_TRUE(r.moving);
    EXPECT_FALSE(r.stalled);
    EXPECT_FALSE(r.sensor.has_value());
    EXPECT_DOUBLE_EQ(*r.temperature, 25.01);  // the thermistor's, the sensor having no reading
    EXPECT_FALSE(r.secondThermistor.has_value()) << "generation 1 has no second thermistor";

    status.sensorTemperature = 2400;
    r = nbclient::interpret(status, map, 2);
    EXPECT_DOUBLE_EQ(*r.temperature, 24.0);
    EXPECT_DOUBLE_EQ(*r.secondThermistor, -0.05);

    std::string error;
    ASSERT_TRUE(map.setField(StatusRole::Stalled, "statusShort16", error)) << error;
    EXPECT_TRUE(nbclient::interpret(status, map, 2).stalled);
}

TEST(StatusMap, RefusesUnknownAndTemperatureFields) {
    nbclient::StatusFieldMap map;
    std::string error;
    for (const char* name : {"statusByte10", "", "thermistorTemperature", "reserved"}) {
        EXPECT_FALSE(map.setField(StatusRole::Position, name, error)) << name;
        EXPECT_NE(error.find("statusInt10"), std::string::npos) << "the allowed names are listed: " << error;
    }
    EXPECT_EQ(map.field(StatusRole::Position), "statusInt10");
}

TEST(ResultNames, NameAndMeaningFromTheHeader) {
    EXPECT_EQ(nbclient::resultText(NB_ERROR_COMMUNICATION), "NB_ERROR_COMMUNICATION (the focuser did not answer)");
    EXPECT_EQ(nbclient::resultName(77), "result 77");
}

class LinkTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        link.setRescanPeriod(std::chrono::milliseconds(0));
        link.setListener([this](const LinkEvent& e) { events.push_back(e); });
    }
    FocuserLink link;
    std::vector<LinkEvent> events;
};

TEST_F(LinkTest, UnplugIsReportedOnceAndTheSameSerialIsReattached) {
    auto other = plug(named("OTHER", "other"));
    auto device = plug(named("MINE", "mine"));
    std::string error;
    ASSERT_TRUE(link.attach("MINE", error)) << error;
    const int firstId = link.identity().id;
    ASSERT_EQ(link.moveTo(250), NB_SUCCESS);
    locked([&] { device->firmware.position = 250; device->firmware.moving = false; });

    bus().unplug(device);
    NBFocuserStatus status{};
    EXPECT_EQ(link.readStatus(status), NB_ERROR_COMMUNICATION);
    EXPECT_TRUE(link.lost());
    EXPECT_EQ(link.readStatus(status), NB_ERROR_COMMUNICATION) << "still gone after a rescan";
    ASSERT_EQ(events.size(), 1u) << "the loss is reported once";
    EXPECT_EQ(events[0].kind, LinkEvent::Kind::Lost);
    EXPECT_EQ(events[0].serialNumber, "MINE");

    bus().replug(device);
    nbclient::Reading reading;
    ASSERT_EQ(link.readReading(nbclient::StatusFieldMap(), reading), NB_SUCCESS);
    EXPECT_EQ(reading.position, 250) << "the same focuser, not the other one";
    EXPECT_TRUE(link.attached());
    EXPECT_NE(link.identity().id, firstId);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, LinkEvent::Kind::Reattached);
}

TEST_F(LinkTest, WhileLostNothingIsSentBeforeTheRescanPeriod) {
    auto device = plug(named("MINE", "mine"));
    std::string error;
    ASSERT_TRUE(link.attach("", error)) << error;
    link.setRescanPeriod(std::chrono::hours(1));
    locked([&] { device->faults.silent = true; });
    EXPECT_EQ(link.stop(), NB_ERROR_COMMUNICATION);
    EXPECT_EQ(link.stop(), NB_ERROR_COMMUNICATION);  // the first rescan, at once: still silent
    clearSent(device);
    locked([&] { device->faults.silent = false; });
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
    ASSERT_EQ(link.writeFriendlyName("Short"), NB_SUCCESS);
    std::string name;
    ASSERT_EQ(link.readFriendlyName(name), NB_SUCCESS);
    EXPECT_EQ(name, "Short");
    ASSERT_EQ(link.writeBluetoothName(std::string(40, 'b')), NB_SUCCESS);
    ASSERT_EQ(link.readBluetoothName(name), NB_SUCCESS);
    EXPECT_EQ(name, std::string(32, 'b'));
    EXPECT_EQ(nbclient::readIdentity(found[0].id, 0).friendlyName, "Short");
}

TEST_F(LinkTest, DetachedLinkRefusesWithoutTraffic) {
    auto device = plug(named("MINE", "mine"));
    EXPECT_EQ(link.stop(), NB_ERROR_INVALID_ID);
    EXPECT_TRUE(sent(device).empty());
    std::string error;
    EXPECT_FALSE(link.attach("nobody", error));
    EXPECT_NE(error.find("'nobody'"), std::string::npos);
    EXPECT_EQ(link.stop(), NB_ERROR_INVALID_ID);
    EXPECT_TRUE(events.empty());
}

TEST(Travel, ContainsAndClamps) {
    nbclient::Travel travel{1000};
    EXPECT_TRUE(travel.contains(0));
    EXPECT_TRUE(travel.contains(1000));
    EXPECT_FALSE(travel.contains(-1));
    EXPECT_FALSE(travel.contains(1001));
    EXPECT_EQ(travel.clamp(-5), 0);
    EXPECT_EQ(travel.clamp(int64_t{1} << 40), 1000);
}

}  // namespace
