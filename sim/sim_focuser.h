// A simulated focuser's firmware: a state machine over the command catalogue
// that answers request frames the way a focuser does. It knows nothing of
// USB; SimBus carries its reports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/catalogue.h"
#include "device/report_frame.h"

namespace nbsim {

using nbf::Frame;

// What a focuser reports about itself. Texts longer than their wire field
// are cut; shorter ones are zero-padded.
struct SimIdentity {
    std::string model = "NimboFocuserLark";
    std::uint32_t protocolVersion = 0x02000100;  // 2.0.1: generation 1 (up to 16.0.3)
    std::uint32_t hardwareVersion = 0x01000000;  // 1.0.0
    std::uint32_t firmwareVersion = 0x01020300;  // 1.2.3
    std::string buildText = "Dec 22 2026 10:00:00";
    std::string serialNumber = "NBF-SIM-0001";
    std::string friendlyName = "Simulated focuser";
    std::string bluetoothName = "NBF-SIM";
};

using TextField = std::array<std::uint8_t, nbf::kTextFieldSize>;
TextField textField(const std::string& text);

// The configuration as the firmware stores it: the generation-2 payload
// (a generation-1 focuser uses its first 18 bytes).
using ConfigImage = std::array<std::uint8_t, nbf::command(nbf::CMD_GET_CONFIG_V2).replyLength>;
ConfigImage defaultConfig();

// Motion speed, in steps per second of simulated time.
constexpr std::int64_t kStepsPerSecond = 1000;

class SimFocuser {
public:
    explicit SimFocuser(const SimIdentity& identity);

    // Answers one request at simulated time nowMs; nothing when the firmware
    // would not answer it (an unknown code or a request of the wrong length).
    std::optional<Frame> answer(const Frame& request, std::uint64_t nowMs);

    // Identity, as the firmware reports it now (a test may change it).
    TextField model;
    std::uint32_t protocolVersion;
    std::uint32_t hardwareVersion;
    std::uint32_t firmwareVersion;
    std::array<std::uint8_t, 24> buildText{};

    // The host tick count last set with CMD_SET_TICKS, and when.
    std::uint32_t hostTicks = 0;
    std::uint64_t hostTicksSetAtMs = 0;

    // Names, and what a factory reset restores the two names to.
    TextField serialNumber;
    TextField friendlyName;
    TextField bluetoothName;
    TextField factoryFriendlyName;
    TextField factoryBluetoothName;

    ConfigImage config = defaultConfig();

    // Temperatures as the converters read them: thermistors 12-bit (2048 is
    // about 25 degrees), the sensor in signed sixteenths of a degree.
    std::int32_t thermistorReading = 2048;
    std::uint16_t secondThermistorReading = 2048;
    std::int16_t sensorSixteenths = 25 * 16;
    bool sensorPresent = true;

    // Motion, brought up to date with the simulated clock on every request.
    // A move runs from moveOrigin at moveStartMs towards target at
    // kStepsPerSecond; a stalled focuser stands and refuses to move.
    std::int32_t position = 0;
    std::int32_t target = 0;
    bool moving = false;
    bool outward = true;  // direction of the current or last move
    bool stalled = false;
    std::int32_t moveOrigin = 0;
    std::uint64_t moveStartMs = 0;
    // A motor that starts this long after it takes a move: until then it
    // stands and its moving flag is down (startPending).
    std::uint32_t startDelayMs = 0;
    bool startPending = false;

    // Position at nowMs, with the move ended once it reaches its target.
    void updateMotion(std::uint64_t nowMs);
    // A stall as the motor driver reports it: halts where it is.
    void stall(std::uint64_t nowMs);
    // Firmware upload (sim_firmware.cpp). Block 0 starts an upload, every
    // accepted block extends uploadImage, and the last one moves it to
    // receivedImage and takes firmwareVersion from it.
    bool uploading = false;
    std::uint16_t nextBlock = 0;
    std::uint32_t uploadCrc = 0;
    std::vector<std::uint8_t> uploadImage;
    std::vector<std::uint8_t> receivedImage;  // the last completed upload
    int uploadsCompleted = 0;

private:
    std::optional<Frame> answerIdentity(const Frame& request);
    std::optional<Frame> answerTicks(const Frame& request, std::uint64_t nowMs);
    std::optional<Frame> answerMotion(const Frame& request, std::uint64_t nowMs);
    std::optional<Frame> answerStatus(const Frame& request);
    std::optional<Frame> answerConfig(const Frame& request);
    std::optional<Frame> answerNames(const Frame& request);
    void startMove(std::int64_t to, std::uint64_t nowMs);
    void halt();
    void factoryReset();
    std::optional<Frame> answerFirmwareBlock(const Frame& request);
};

// Status bytes of a firmware block reply.
enum SimBlockStatus : std::uint8_t {
    kBlockAccepted = 0,
    kBlockOutOfSequence = 1,
    kBlockBadFlags = 2,
    kBlockBadCrc = 3,
};

// A one-byte status reply to a command.
Frame statusReply(std::uint8_t code, std::uint8_t status);

}  // namespace nbsim
