// The USB ids the scan looks for: build settings, with placeholders that a
// vendor replaces by its own.
#pragma once

#ifndef NBFOCUSER_VID
#define NBFOCUSER_VID 0x1209
#endif
#ifndef NBFOCUSER_PID
#define NBFOCUSER_PID 0x4E46
#endif

namespace nbf {

constexpr unsigned short kVendorId = NBFOCUSER_VID;
constexpr unsigned short kProductId = NBFOCUSER_PID;

}  // namespace nbf
