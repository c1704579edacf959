// A focuser that answers every request with garbage, for thousands of
// exchanges: dropped replies, wrong codes, wrong lengths, random payloads and
// status bytes, and stale reports waiting before the request. A success may
// only come from a well-formed reply to the request just sent, and what it
// hands the caller must be that reply's data.
#include <cstring>
#include <functional>
#include <random>

#include "commands/catalogue.h"
#include "device/byte_order.h"
#include "frame/result_codes.h"
#include "platform/platform.h"
#include "support/sim_fixture.h"

using namespace nbtest;
using nbf::Frame;

namespace {

// Makes randomly chosen calls and judges each result by what the device really answered. SetUp()
// scans first and then routes replies through garbage(), which leaves the frame and its verdict in
// lastReply and lastWellFormed. hostileCalls() pairs an export with its command code and, for the
// getters, a check of the returned data. The loop picks a row, sometimes queues a stale report,
// runs the call and compares: a success needs an acceptable reply, and a failure must not have had
// one.
constexpr int kCalls = 2500;

// Thousands of failed exchanges would cost a real 10 ms pause each: the pause
// is counted here instead (its real length is tested with the exchange).
int pausesAsked = 0;
unsigned lastPauseMs = 0;

class HostileDevice : public SimFixture {
protected:
    // The order matters: the base sets up the simulation, the device answers properly while the
    // scan gets its id, and the garbage starts after that.
    void SetUp() override {
        SimFixture::SetUp();
        nbf::platform::setSleepHook([](unsigned ms) {
            ++pausesAsked;
            lastPauseMs = ms;
        });
        device = plug(larkIdentity(0x10000400));  // generation 2 (above 16.0.3): the longest records
        id = scan().ids.at(0);
        locked([&] {
            device->recordReports = false;
            // The proper reply is dropped and garbage() makes its own from the request. Capturing
            // this lets it record the verdict in the fixture, where the test reads it.
            device->faults.filter = [this](const Frame& request, std::optional<Frame>) { return garbage(request); };
        });
    }

    void TearDown() override {
        // The hook is global to the library, so it is taken out again before the next test, which
        // would otherwise lose its real pauses.
        nbf::platform::setSleepHook(nullptr);
        SimFixture::TearDown();
    }

    // The reply to the latest request, and whether it was well-formed.
    std::optional<Frame> lastReply;
    bool lastWellFormed = false;
    // A fixed seed, so that a failing run can be repeated. The replies and the loop draw from the
    // same generator: one more draw anywhere changes the whole sequence after it.
    std::mt19937 rng{20261222};

    // Starts from a reply with the right code and length and random content, then spoils it in
    // half of the eight cases: no reply, a random code, a random length, or both wrong. The other
    // four stay well-formed.
    std::optional<Frame> garbage(const Frame& request) {
        const nbf::CommandInfo* info = nbf::findCommand(request.code);
        const std::uint8_t expectedLength = info ? info->replyLength : 0;
        Frame reply = Frame::make(request.code, expectedLength);
        for (auto& b : reply.payload) b = static_cast<std::uint8_t>(rng());
        switch (rng() % 8) {
            // The old reply must be cleared here, or the test would compare this call with the
            // answer to an earlier one.
            case 0: lastReply.reset(); lastWellFormed = false; return std::nullopt;  // time-out
            case 1: reply.code = static_cast<std::uint8_t>(rng()); break;
            case 2: reply.length = static_cast<std::uint8_t>(rng()); break;
            case 3: reply.code ^= 0x80; reply.length = static_cast<std::uint8_t>(expectedLength + 1); break;
            // A random status byte is 0 once in 256, so without this case commands would hardly
            // ever succeed.
            case 4: reply.payload[0] = 0; break;  // a command's acceptance
            default: break;                       // well-formed, random content
        }
        lastReply = reply;
        // Worked out from the finished frame and not from the case drawn: a random code or length
        // can hit the right value by chance, and the library is then right to accept it.
        lastWellFormed = reply.code == request.code && reply.length == expectedLength;
        return reply;
    }

    // A stale report in front of the request that would pass for a fine
    // answer if the library took it.
    void queueStaleReply(std::uint8_t code) {
        // The result of findCommand() is used unchecked, so the code must be one in the catalogue.
        Frame stale = Frame::make(code, nbf::findCommand(code)->replyLength);
        // Zero in the first byte is a command's acceptance. If the library took this report, a
        // command could succeed on a reply that refused it, and a getter would return zeros that
        // differ from lastReply.
        stale.payload.fill(0);
        locked([&] { bus().queueInput(device, stale); });
    }

    std::shared_ptr<nbsim::SimDevice> device;
    int id = -1;
};

// isCommand decides what an acceptable reply is: a command also needs status 0, while a getter is
// content with the right code and length. The code has to be the one the call really sends,
// because the stale report is made from it.
struct HostileCall {
    const char* name;
    std::uint8_t code;  // the one command it sends
    bool isCommand;     // answered by a status byte
    // Makes the call; on success, checks what the caller got against the
    // reply, which the device fills in while the call runs.
    std::function<int(int id, const std::optional<Frame>& reply, std::string& wrongData)> run;
};

// Fills the record with 0x3C before the call, so that a field the library failed to write keeps
// that value and differs from the random reply, barring a chance match.
template <class Record>
Record patterned() {
    Record record;
    std::memset(&record, 0x3C, sizeof record);
    return record;
}

HostileCall textGetter(const char* name, std::uint8_t code, int (*get)(int, char*)) {
    return {name, code, false, [get](int id, const std::optional<Frame>& reply, std::string& wrong) {
                char text[33];
                std::memset(text, 0x3C, sizeof text);
                const int result = get(id, text);
                // The 32 reply bytes must arrive unchanged, zeros among them included, with the
                // terminator in the 33rd. Testing reply first avoids reading an empty optional
                // after a time-out; the loop reports such a success itself.
                if (result == NB_SUCCESS && reply && (std::memcmp(text, reply->data(), 32) != 0 || text[32] != 0))
                    wrong = "text differs from the reply";
                return result;
            }};
}

// A command hands no data back, so there is nothing to compare here; the loop judges its status
// byte.
HostileCall command(const char* name, std::uint8_t code, std::function<int(int)> send) {
    return {name, code, true, [send](int id, const std::optional<Frame>&, std::string&) { return send(id); }};
}

const std::vector<HostileCall>& hostileCalls() {
    static const std::vector<HostileCall> calls = {
        textGetter("NBFocuserGetProductModel", nbf::CMD_GET_PRODUCT_MODEL, NBFocuserGetProductModel),
        textGetter("NBFocuserGetSerialNumber", nbf::CMD_GET_SERIAL_NUMBER, NBFocuserGetSerialNumber),
        textGetter("NBFocuserGetFriendlyName", nbf::CMD_GET_FRIENDLY_NAME, NBFocuserGetFriendlyName),
        textGetter("NBFocuserGetBluetoothName", nbf::CMD_GET_BLUETOOTH_NAME, NBFocuserGetBluetoothName),
        {"NBFocuserGetVersion", nbf::CMD_GET_VERSION, false,
         [](int id, const std::optional<Frame>& reply, std::string& wrong) {
             auto version = patterned<NBFocuserVersion>();
             const int result = NBFocuserGetVersion(id, &version);
             // The fields sit at fixed offsets with the high byte first: protocol version at 0,
             // firmware version at 8, build text in the 24 bytes from 12.
             if (result == NB_SUCCESS && reply &&
                 (version.protocolVersion != nbf::getBe32(reply->data()) ||
                  version.firmwareVersion != nbf::getBe32(reply->data() + 8) ||
                  std::memcmp(version.buildText, reply->data() + 12, 24) != 0))
                 wrong = "version differs from the reply";
             return result;
         }},
        {"NBFocuserGetStatus", nbf::CMD_GET_STATUS_V2, false,
         [](int id, const std::optional<Frame>& reply, std::string& wrong) {
             auto status = patterned<NBFocuserStatus>();
             const int result = NBFocuserGetStatus(id, &status);
             // The four-byte value begins at offset 10, right after two single bytes, so a record
             // copied with compiler padding would be caught here.
             if (result == NB_SUCCESS && reply &&
                 (status.statusByte8 != reply->payload[8] || status.statusByte9 != reply->payload[9] ||
                  status.statusInt10 != nbf::getBe32(reply->data() + 10) || status.statusByte39 != reply->payload[39]))
                 wrong = "status differs from the reply";
             return result;
         }},
        {"NBFocuserGetConfig", nbf::CMD_GET_CONFIG_V2, false,
         [](int id, const std::optional<Frame>& reply, std::string& wrong) {
             auto config = patterned<NBFocuserConfig>();
             const int result = NBFocuserGetConfig(id, &config);
             // The signed fields are compared as unsigned bit patterns: reply bytes FF FF FE 0C
             // must give -500, which is 0xFFFFFE0C.
             if (result == NB_SUCCESS && reply &&
                 (static_cast<std::uint32_t>(config.configInt0) != nbf::getBe32(reply->data()) ||
                  config.configByte12 != reply->payload[12] ||
                  static_cast<std::uint32_t>(config.configInt19) != nbf::getBe32(reply->data() + 19) ||
                  config.configByte24 != reply->payload[24]))
                 wrong = "configuration differs from the reply";
             return result;
         }},
        command("NBFocuserMove", nbf::CMD_MOVE, [](int id) { return NBFocuserMove(id, -500); }),
        command("NBFocuserMoveTo", nbf::CMD_MOVE_TO, [](int id) { return NBFocuserMoveTo(id, 500); }),
        command("NBFocuserStopMove", nbf::CMD_STOP_MOVE, NBFocuserStopMove),
        command("NBFocuserSyncPosition", nbf::CMD_SYNC_POSITION, [](int id) { return NBFocuserSyncPosition(id, 7); }),
        command("NBFocuserSetZeroPosition", nbf::CMD_SET_ZERO_POSITION, NBFocuserSetZeroPosition),
        command("NBFocuserClearStall", nbf::CMD_CLEAR_STALL, NBFocuserClearStall),
        command("NBFocuserFactoryReset", nbf::CMD_FACTORY_RESET, NBFocuserFactoryReset),
        command("NBFocuserSetConfig", nbf::CMD_SET_CONFIG_V2,
                [](int id) {
                    const NBFocuserConfig config{};
                    return NBFocuserSetConfig(id, &config);
                }),
        command("NBFocuserSetFriendlyName", nbf::CMD_SET_FRIENDLY_NAME,
                [](int id) { return NBFocuserSetFriendlyName(id, "Hostile focuser, 32 bytes long.."); }),
        command("NBFocuserSetBluetoothName", nbf::CMD_SET_BLUETOOTH_NAME,
                [](int id) { return NBFocuserSetBluetoothName(id, "Hostile focuser, 32 bytes long.."); }),
    };
    return calls;
}

TEST_F(HostileDevice, GarbageNeverPassesForSuccessAndWellFormedRepliesAlwaysDo) {
    int successes = 0, failures = 0, failedExchanges = 0;
    // Set back to 0 because the hook was already in place during the scan.
    pausesAsked = 0;
    for (int i = 0; i < kCalls; ++i) {
        const HostileCall& call = hostileCalls()[rng() % hostileCalls().size()];
        if (rng() % 4 == 0) queueStaleReply(call.code);
        std::string wrongData;
        const int result = call.run(id, lastReply, wrongData);
        ASSERT_TRUE(wrongData.empty()) << call.name << ": " << wrongData;
        ASSERT_TRUE(nbf::isResultCode(result)) << call.name << " gave " << result;
        // Checking lastWellFormed first also protects the access to lastReply, which is empty
        // after a time-out.
        const bool accepted = lastWellFormed && (!call.isCommand || lastReply->payload[0] == 0);
        if (result == NB_SUCCESS) {
            ++successes;
            ASSERT_TRUE(accepted) << call.name << " succeeded on a reply that was not a well-formed acceptance";
        } else {
            ++failures;
            ASSERT_FALSE(accepted) << call.name << " failed (" << result << ") on a well-formed acceptance";
            // A well-formed reply can fail a call in one way, by a command's non-zero status. It
            // counts as a refusal and not as a failed exchange, so no pause is expected for it.
            if (lastWellFormed) {
                ASSERT_TRUE(call.isCommand) << call.name;
                ASSERT_EQ(result, NB_ERROR_FAILED) << call.name << ": a refusal is 64";
            } else {
                ASSERT_TRUE(result == NB_ERROR_INVALID_PARAMETER || result == NB_ERROR_COMMUNICATION)
                    << call.name << " gave " << result;
                ++failedExchanges;
            }
        }
    }
    EXPECT_EQ(pausesAsked, failedExchanges) << "one pause after each failed exchange, none otherwise";
    EXPECT_EQ(lastPauseMs, 10u);
    // Guards against a run that proves nothing because nearly all calls went one way. Getters
    // succeed about half the time and commands about one time in eight; with 7 getters and 10
    // commands that is some 700 successes in 2500, well above the 250 asked for.
    EXPECT_GT(successes, kCalls / 10);
    EXPECT_GT(failures, kCalls / 10);
}

}  // namespace
