/*
 * Calls the library's exports and reports, for each call, its result and whether it touched caller
 * memory that it should have left alone. Device exports sit in one table of functions with a
 * common signature, so an index is enough to pick one. Getters are given a Guarded buffer whose
 * canaries and fill are checked after the call, and setters are given a heap copy of the argument
 * bytes. The SDK version, the log level and the scan take no device id and have functions of their
 * own.
 */
#include "export_calls.h"

#include <algorithm>
#include <cstring>

#include "NBFocuser.h"

namespace nbtest {
namespace {

// A buffer that holds this byte throughout counts as untouched. It differs from kCanary, so the
// body and its borders can't be mistaken for each other in a dump.
constexpr std::uint8_t kFill = 0x5C;
constexpr std::size_t kTextBufferSize = 33;  // 32-byte field and a zero
constexpr std::size_t kTextInputSize = 32;   // setters read exactly this much
constexpr std::size_t kSdkVersionSize = 32;

// A getter's output buffer: written on success only, never outside.
template <std::size_t N, class F>
CallOutcome output(const char* name, F&& call) {
    Guarded<N> out(kFill);
    CallOutcome outcome;
    outcome.name = name;
    outcome.result = call(out);
    // The canaries are checked whatever the result, but the body only after a failure, because a
    // successful getter is expected to change it.
    outcome.wroteOutside = !out.canariesIntact();
    outcome.wroteOnFailure = outcome.result != NB_SUCCESS && !out.bodyIs(kFill);
    return outcome;
}

CallOutcome plain(const char* name, int result) {
    CallOutcome outcome;
    outcome.name = name;
    outcome.result = result;
    return outcome;
}

// A setter's input: a heap block of exactly size bytes, from the arguments'
// bytes, zero-padded.
std::vector<std::uint8_t> input(const CallArgs& args, std::size_t size) {
    // With size 32, 5 argument bytes become those 5 and 27 zeros, while 40 are cut to the first
    // 32. Null bytes leave the block all zero, since memcpy must not be given a null pointer.
    std::vector<std::uint8_t> bytes(size, 0);
    if (args.bytes && size > 0) std::memcpy(bytes.data(), args.bytes, std::min(size, args.size));
    return bytes;
}

using DeviceCall = CallOutcome (*)(int id, const CallArgs& args);

// The position in this table is the index callers pass, so inserting or moving an entry changes
// which export a given index reaches. The lambdas capture nothing, which is what lets them convert
// to plain function pointers.
const DeviceCall kDeviceCalls[] = {
    [](int id, const CallArgs&) { return plain("NBFocuserOpen", NBFocuserOpen(id)); },
    [](int id, const CallArgs&) { return plain("NBFocuserClose", NBFocuserClose(id)); },
    [](int id, const CallArgs&) {
        return output<kTextBufferSize>("NBFocuserGetProductModel", [&](auto& out) {
            return NBFocuserGetProductModel(id, out.template as<char>());
        });
    },
    [](int id, const CallArgs&) {
        return output<sizeof(NBFocuserVersion)>("NBFocuserGetVersion", [&](auto& out) {
            return NBFocuserGetVersion(id, out.template as<NBFocuserVersion>());
        });
    },
    [](int id, const CallArgs& a) { return plain("NBFocuserMove", NBFocuserMove(id, a.number)); },
    [](int id, const CallArgs& a) { return plain("NBFocuserMoveTo", NBFocuserMoveTo(id, a.number)); },
    [](int id, const CallArgs&) { return plain("NBFocuserStopMove", NBFocuserStopMove(id)); },
    [](int id, const CallArgs& a) { return plain("NBFocuserSyncPosition", NBFocuserSyncPosition(id, a.number)); },
    [](int id, const CallArgs&) { return plain("NBFocuserSetZeroPosition", NBFocuserSetZeroPosition(id)); },
    [](int id, const CallArgs&) { return plain("NBFocuserClearStall", NBFocuserClearStall(id)); },
    [](int id, const CallArgs&) { return plain("NBFocuserFactoryReset", NBFocuserFactoryReset(id)); },
    [](int id, const CallArgs&) {
        return output<sizeof(NBFocuserStatus)>("NBFocuserGetStatus", [&](auto& out) {
            return NBFocuserGetStatus(id, out.template as<NBFocuserStatus>());
        });
    },
    [](int id, const CallArgs&) {
        return output<sizeof(NBFocuserConfig)>("NBFocuserGetConfig", [&](auto& out) {
            return NBFocuserGetConfig(id, out.template as<NBFocuserConfig>());
        });
    },
    [](int id, const CallArgs& a) {
        // The record is raw argument bytes, so its fields can hold arbitrary values; a short input
        // leaves the tail of the record zero.
        const std::vector<std::uint8_t> config = input(a, sizeof(NBFocuserConfig));
        return plain("NBFocuserSetConfig",
                     NBFocuserSetConfig(id, reinterpret_cast<const NBFocuserConfig*>(config.data())));
    },
    [](int id, const CallArgs&) {
        return output<kTextBufferSize>("NBFocuserGetSerialNumber", [&](auto& out) {
            return NBFocuserGetSerialNumber(id, out.template as<char>());
        });
    },
    [](int id, const CallArgs&) {
        return output<kTextBufferSize>("NBFocuserGetFriendlyName", [&](auto& out) {
            return NBFocuserGetFriendlyName(id, out.template as<char>());
        });
    },
    [](int id, const CallArgs& a) {
        // An argument of 32 or more nonzero bytes leaves no terminating zero in the block, so a
        // read of a 33rd byte would leave the allocation.
        const std::vector<std::uint8_t> name = input(a, kTextInputSize);
        return plain("NBFocuserSetFriendlyName",
                     NBFocuserSetFriendlyName(id, reinterpret_cast<const char*>(name.data())));
    },
    [](int id, const CallArgs&) {
        return output<kTextBufferSize>("NBFocuserGetBluetoothName", [&](auto& out) {
            return NBFocuserGetBluetoothName(id, out.template as<char>());
        });
    },
    [](int id, const CallArgs& a) {
        const std::vector<std::uint8_t> name = input(a, kTextInputSize);
        return plain("NBFocuserSetBluetoothName",
                     NBFocuserSetBluetoothName(id, reinterpret_cast<const char*>(name.data())));
    },
    [](int id, const CallArgs& a) {
        // The package is exactly the argument bytes, handed over with their length.
        const std::vector<std::uint8_t> package = input(a, a.size);
        // An argument of size 0 gives an empty vector, whose data() may be null, together with
        // length 0.
        return plain("NBFocuserFirmwareUpgrade",
                     NBFocuserFirmwareUpgrade(id, package.data(), static_cast<int>(package.size())));
    },
    [](int id, const CallArgs&) { return plain("NBFocuserUpgrade", NBFocuserUpgrade(id)); },
};

}  // namespace

std::size_t deviceExportCount() { return std::size(kDeviceCalls); }

CallOutcome callDeviceExport(std::size_t index, int id, const CallArgs& args) {
    // The remainder makes every index valid: with 21 entries, index 21 is NBFocuserOpen again and
    // index 25 is entry 4, NBFocuserMove.
    return kDeviceCalls[index % std::size(kDeviceCalls)](id, args);
}

CallOutcome callGetSdkVersion() {
    return output<kSdkVersionSize>("NBFocuserGetSDKVersion",
                                   [](auto& out) { return NBFocuserGetSDKVersion(out.template as<char>()); });
}

CallOutcome callSetLogLevel(int level) { return plain("NBFocuserSetLogLevel", NBFocuserSetLogLevel(level)); }

ScanOutcome callScan() {
    // As an int, four of these bytes are negative, so a scan that reports success without writing
    // its count fails the range check below instead of passing as a count of zero.
    constexpr std::uint8_t kIdFill = 0xE7;
    Guarded<sizeof(int)> count(kIdFill);
    Guarded<sizeof(int) * MAX_FOCUSERS> ids(kIdFill);
    ScanOutcome outcome;
    outcome.call.name = "NBFocuserScan";
    outcome.call.result = NBFocuserScan(count.as<int>(), ids.as<int>());
    outcome.call.wroteOutside = !count.canariesIntact() || !ids.canariesIntact();
    int n = 0;
    std::memcpy(&n, count.body.data(), sizeof n);
    // A failed scan is judged by its result and canaries alone; its ids stay empty.
    if (outcome.call.result != NB_SUCCESS) return outcome;
    // This must come before the resize: a negative count would turn into a huge size, and one
    // above MAX_FOCUSERS would read past the id buffer.
    if (n < 0 || n > MAX_FOCUSERS) {
        outcome.countOutOfRange = true;
        return outcome;
    }
    outcome.ids.resize(static_cast<std::size_t>(n));
    if (n > 0) std::memcpy(outcome.ids.data(), ids.body.data(), sizeof(int) * outcome.ids.size());
    // Starts at the first byte after the reported ids: with a count of 2 and 4-byte ints, bytes 0
    // to 7 are skipped and everything from byte 8 must still hold the fill.
    for (std::size_t i = sizeof(int) * outcome.ids.size(); i < ids.body.size(); ++i)
        if (ids.body[i] != kIdFill) outcome.idsBeyondCountTouched = true;
    return outcome;
}

}  // namespace nbtest
