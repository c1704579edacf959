// Every export, callable by index with caller memory that shows misuse: the
// buffers a call writes sit between canary bytes, and the buffers it reads
// are heap blocks of exactly their stated size (a sanitizer sees an
// over-read). Shared by the stress test and the fuzz targets; no gtest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nbtest {

constexpr std::size_t kCanarySize = 16;
constexpr std::uint8_t kCanary = 0xA5;

// Caller memory of N bytes with canaries on both sides. The body starts 16
// bytes in, so records placed there are aligned.
template <std::size_t N>
struct alignas(16) Guarded {
    std::array<std::uint8_t, kCanarySize> front;
    std::array<std::uint8_t, N> body;
    std::array<std::uint8_t, kCanarySize> back;

    explicit Guarded(std::uint8_t fill) {
        front.fill(kCanary);
        body.fill(fill);
        back.fill(kCanary);
    }
    template <class T>
    T* as() {
        static_assert(sizeof(T) <= N);
        return reinterpret_cast<T*>(body.data());
    }
    bool canariesIntact() const {
        for (std::size_t i = 0; i < kCanarySize; ++i)
            if (front[i] != kCanary || back[i] != kCanary) return false;
        return true;
    }
    bool bodyIs(std::uint8_t fill) const {
        for (std::uint8_t b : body)
            if (b != fill) return false;
        return true;
    }
};

// What an export call is given: a number (distance, position, level) and
// bytes for whatever it reads (names, records, packages).
struct CallArgs {
    std::int32_t number = 0;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

struct CallOutcome {
    const char* name = "";
    int result = -1;
    bool wroteOutside = false;      // a canary changed
    bool wroteOnFailure = false;    // a getter failed but changed the caller's buffer
};

// The per-device exports (every export but the scan and the two library-wide
// calls), in a fixed order.
std::size_t deviceExportCount();
CallOutcome callDeviceExport(std::size_t index, int id, const CallArgs& args);

// The library-wide calls.
CallOutcome callGetSdkVersion();
CallOutcome callSetLogLevel(int level);

struct ScanOutcome {
    CallOutcome call;
    std::vector<int> ids;
    bool countOutOfRange = false;        // not 0 to MAX_FOCUSERS
    bool idsBeyondCountTouched = false;  // entries past the count must be left as they were
};
ScanOutcome callScan();

}  // namespace nbtest
