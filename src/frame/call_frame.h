// The frame every export runs in: nothing escapes across the C interface,
// and every per-device call finds its focuser under the registry lock.
#pragma once

#include "NBFocuser.h"
#include "registry/registry.h"

namespace nbf {

// The design keeps anything from throwing; this is the last line.
template <class Body>
int guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return NB_ERROR_FAILED;
    }
}

// Holds registryLock for the whole operation. An unknown id yields
// NB_ERROR_INVALID_ID with no log line and no traffic.
template <class Operation>
int withFocuser(int id, Operation&& operation) noexcept {
    return guarded([&]() -> int {
        platform::LockGuard guard(registryLock);
        CNBFocuser* focuser = findFocuser(id);
        if (!focuser) return NB_ERROR_INVALID_ID;
        return operation(*focuser);
    });
}

// The same for an operation on a caller's buffer or record: a null pointer
// yields NB_ERROR_INVALID_PARAMETER once the id is known, before any traffic.
template <class Pointer, class Operation>
int withFocuser(int id, Pointer* pointer, Operation&& operation) noexcept {
    return withFocuser(id, [&](CNBFocuser& focuser) -> int {
        if (!pointer) return NB_ERROR_INVALID_PARAMETER;
        return operation(focuser);
    });
}

}  // namespace nbf
