// What every fuzz target holds the library to; a breach aborts the run so
// that libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

#include "frame/result_codes.h"
#include "support/export_calls.h"

namespace nbfuzz {

[[noreturn]] inline void breach(const char* what, const char* call) {
    std::fprintf(stderr, "fuzz breach: %s (%s)\n", what, call);
    std::abort();
}

inline void require(bool holds, const char* what, const char* call) {
    if (!holds) breach(what, call);
}

// Every result is a result code; no call writes outside the caller's memory,
// and a getter that fails leaves the caller's buffer as it was.
inline void checkOutcome(const nbtest::CallOutcome& outcome) {
    require(nbf::isResultCode(outcome.result), "result is not a result code", outcome.name);
    require(!outcome.wroteOutside, "write outside the caller's buffer", outcome.name);
    require(!outcome.wroteOnFailure, "failed call wrote the caller's buffer", outcome.name);
}

inline void checkScan(const nbtest::ScanOutcome& outcome) {
    checkOutcome(outcome.call);
    require(outcome.call.result == NB_SUCCESS, "scan did not succeed", "NBFocuserScan");
    require(!outcome.countOutOfRange, "scan count outside 0 to 32", "NBFocuserScan");
    require(!outcome.idsBeyondCountTouched, "scan wrote ids past its count", "NBFocuserScan");
}

// Log lines are formatted and dropped; NBFUZZ_LOG=1 prints them, to replay
// a finding.
inline nbf::platform::LogSink logSink() {
    if (std::getenv("NBFUZZ_LOG")) return [](const char* line) { std::fputs(line, stderr); };
    return [](const char*) {};
}

}  // namespace nbfuzz
