// Serial number, friendly name and Bluetooth name, and their exports. The
// same in both generations; they work without a protocol version.
#include <cstring>

#include "device/focuser.h"
#include "device/text_field.h"
#include "frame/call_frame.h"
#include "frame/log.h"

// A friendly name that begins with this key writes the serial number
// instead. Set at build time (a vendor may choose its own); the payload
// offsets of the serial write follow from its length.
#ifndef NBFOCUSER_SERIAL_WRITE_PREFIX
#define NBFOCUSER_SERIAL_WRITE_PREFIX "QXWRTPN:"
#endif

namespace nbf {
namespace {

constexpr char SERIAL_WRITE_PREFIX[] = NBFOCUSER_SERIAL_WRITE_PREFIX;
constexpr std::size_t kSerialWritePrefixSize = sizeof SERIAL_WRITE_PREFIX - 1;
static_assert(kSerialWritePrefixSize == 8, "NBFOCUSER_SERIAL_WRITE_PREFIX must be exactly 8 bytes");

// CMD_SET_SERIAL_NUMBER: the caller's bytes behind the prefix, then zeros
// up to the end of the field.
constexpr std::size_t kSerialTextSize = kTextFieldSize - kSerialWritePrefixSize;
static_assert(command(CMD_SET_SERIAL_NUMBER).requestLength == kTextFieldSize);

// Case-sensitive, stopping at the name's terminating zero: a name shorter
// than the prefix never matches.
bool isSerialWrite(const char* name) noexcept {
    return std::strncmp(name, SERIAL_WRITE_PREFIX, kSerialWritePrefixSize) == 0;
}

}  // namespace

std::int32_t CNBFocuser::GetSerialNumber(char* serialNumber) noexcept {
    const std::int32_t result = readTextField(*this, CMD_GET_SERIAL_NUMBER, serialNumber);
    if (result == NB_SUCCESS) LogInfo("CNBFocuser::GetSerialNumber", "Serial number %s\n", serialNumber);
    return result;
}

std::int32_t CNBFocuser::GetFriendlyName(char* name) noexcept {
    return readTextField(*this, CMD_GET_FRIENDLY_NAME, name);
}

std::int32_t CNBFocuser::SetFriendlyName(const char* name) noexcept {
    if (!isSerialWrite(name)) return writeTextField(*this, CMD_SET_FRIENDLY_NAME, name);
    Frame request = requestFrame(CMD_SET_SERIAL_NUMBER);
    std::memcpy(request.data(), name + kSerialWritePrefixSize, kSerialTextSize);
    return Command(request);
}

std::int32_t CNBFocuser::GetBluetoothName(char* name) noexcept {
    return readTextField(*this, CMD_GET_BLUETOOTH_NAME, name);
}

std::int32_t CNBFocuser::SetBluetoothName(const char* name) noexcept {
    return writeTextField(*this, CMD_SET_BLUETOOTH_NAME, name);
}

}  // namespace nbf

using namespace nbf;

extern "C" {

NBFOCUSER_API int NBFocuserGetSerialNumber(int id, char* serialNumber) {
    return withFocuser(id, serialNumber, [&](CNBFocuser& focuser) { return focuser.GetSerialNumber(serialNumber); });
}

NBFOCUSER_API int NBFocuserGetFriendlyName(int id, char* name) {
    return withFocuser(id, name, [&](CNBFocuser& focuser) { return focuser.GetFriendlyName(name); });
}

NBFOCUSER_API int NBFocuserSetFriendlyName(int id, const char* name) {
    return withFocuser(id, name, [&](CNBFocuser& focuser) { return focuser.SetFriendlyName(name); });
}

NBFOCUSER_API int NBFocuserGetBluetoothName(int id, char* name) {
    return withFocuser(id, name, [&](CNBFocuser& focuser) { return focuser.GetBluetoothName(name); });
}

NBFOCUSER_API int NBFocuserSetBluetoothName(int id, const char* name) {
    return withFocuser(id, name, [&](CNBFocuser& focuser) { return focuser.SetBluetoothName(name); });
}

}  // extern "C"
