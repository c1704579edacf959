// A HID bus whose every answer comes from the fuzz input: how many focusers
// the enumeration lists, whether each opens, what each write returns, and for
// each read its return value and every byte of the report (code, length,
// payload). It knows nothing of the protocol.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/hid_backend.h"
#include "fuzz_input.h"

namespace nbfuzz {

const nbf::HidBackend& scriptedBus();

// Starts a run on this input; the driver reads its own choices from it too.
FuzzInput& scriptBus(const std::uint8_t* data, std::size_t size);
// From here on the bus lists nothing and every device is gone.
void silenceBus();
// Devices opened and not yet closed.
int openHandles();

}  // namespace nbfuzz
