// Scans through the real hidapi from two threads at once. hidapi 0.13
// initialises itself and rewrites one global error string inside
// hid_enumerate and hid_open_path, unguarded; the library serialises its own
// calls of them, so under ThreadSanitizer this run must be clean (the race
// itself shows in hidapi_race_demo.c, which calls hidapi without the lock).
// The machine needs no focuser: the enumeration runs whatever it finds.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "NBFocuser.h"
#include "device/hid_backend.h"
#include "platform/platform.h"

namespace {

TEST(HidapiScan, TwoThreadsScanningAtOnceDoNotRace) {
    nbf::setHidBackend(nullptr);
    nbf::platform::setLogSink([](const char*) {});
    constexpr int kScansPerThread = 20;
    std::vector<std::thread> threads;
    int results[2][kScansPerThread] = {};
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&results, t] {
            for (int i = 0; i < kScansPerThread; ++i) {
                int count = 0, ids[MAX_FOCUSERS];
                results[t][i] = NBFocuserScan(&count, ids);
            }
        });
    for (auto& thread : threads) thread.join();
    for (auto& perThread : results)
        for (int result : perThread) EXPECT_EQ(result, NB_SUCCESS);
    nbf::platform::setLogSink(nullptr);
}

}  // namespace
