// The 32-byte text fields (model, serial number, names): read into a
// caller's 33-byte buffer, written from the first 32 bytes of a caller's.
#pragma once

#include <cstdint>

#include "commands/catalogue.h"

namespace nbf {

class CNBFocuser;

// Asks for the field with code; on success out receives its 32 bytes as
// sent and a terminating zero, on failure nothing.
std::int32_t readTextField(CNBFocuser& focuser, CommandCode code, char* out) noexcept;

// Sends exactly bytes 0-31 of text with code, those behind a terminating
// zero included; answered by one status byte.
std::int32_t writeTextField(CNBFocuser& focuser, CommandCode code, const char* text) noexcept;

}  // namespace nbf
