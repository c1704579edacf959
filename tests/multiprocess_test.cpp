// Exchanges of several processes never overlap, and a process killed while
// it holds the cross-process lock does not block the others.
// Both tests fork before they start any thread: a child of a multithreaded
// process may inherit a lock held by a thread it does not have, and
// ThreadSanitizer (these tests carry the label tsan) does not follow it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "device/hid_backend.h"
#include "support/sim_fixture.h"

using namespace nbtest;

namespace {

std::uint64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

// Wraps the simulator's seam to time each exchange from its write to the
// return of its reply read: both lie inside the cross-process lock.
int timesFd = -1;
std::uint64_t writeStartNs = 0;
const nbf::HidBackend* simBackend = nullptr;

int timedWrite(hid_device* d, const unsigned char* data, size_t n) {
    writeStartNs = monotonicNs();
    return simBackend->write(d, data, n);
}

int timedRead(hid_device* d, unsigned char* data, size_t n, int ms) {
    const int got = simBackend->readTimeout(d, data, n, ms);
    if (ms > 0) {
        const std::uint64_t interval[2] = {writeStartNs, monotonicNs()};
        if (::write(timesFd, interval, sizeof interval) != sizeof interval) _exit(3);
    }
    return got;
}

nbf::HidBackend timedBackend;

class MultiProcess : public SimFixture {};

TEST_F(MultiProcess, ExchangesOfFourProcessesNeverOverlap) {
    char path[] = "/tmp/nbfocuser-times-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    constexpr int kProcesses = 4, kExchanges = 40;

    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            timesFd = open(path, O_WRONLY | O_APPEND);
            simBackend = &nbf::hidBackend();
            timedBackend = *simBackend;
            timedBackend.write = timedWrite;
            timedBackend.readTimeout = timedRead;
            auto device = bus().plug();
            bus().locked([&] {
                device->faults.readStallRealMs = 1;  // hold the lock a while, so that overlaps would show
                device->recordReports = false;
            });
            int count = 0, ids[MAX_FOCUSERS];
            NBFocuserScan(&count, ids);
            nbf::setHidBackend(&timedBackend);
            char model[33];
            for (int i = 0; i < kExchanges; ++i)
                if (count != 1 || NBFocuserGetProductModel(ids[0], model) != NB_SUCCESS) _exit(2);
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    std::vector<std::pair<std::uint64_t, std::uint64_t>> intervals;
    std::uint64_t interval[2];
    while (read(fd, interval, sizeof interval) == sizeof interval) intervals.emplace_back(interval[0], interval[1]);
    close(fd);
    unlink(path);
    ASSERT_EQ(intervals.size(), static_cast<std::size_t>(kProcesses * kExchanges));
    std::sort(intervals.begin(), intervals.end());
    for (std::size_t i = 1; i < intervals.size(); ++i)
        EXPECT_LE(intervals[i - 1].second, intervals[i].first) << "exchanges " << i - 1 << " and " << i << " overlap";
}

int holderReadyFd = -1;

// Inside the exchange, with the lock held: tell the parent, then hang.
int hangingWrite(hid_device*, const unsigned char*, size_t) {
    if (::write(holderReadyFd, "x", 1) != 1) _exit(3);
    for (;;) pause();
}

TEST_F(MultiProcess, AHolderKilledInsideAnExchangeDoesNotBlockTheOthers) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        holderReadyFd = ready[1];
        bus().plug();
        int count = 0, ids[MAX_FOCUSERS];
        NBFocuserScan(&count, ids);
        timedBackend = nbf::hidBackend();
        timedBackend.write = hangingWrite;
        nbf::setHidBackend(&timedBackend);
        char model[33];
        NBFocuserGetProductModel(ids[0], model);
        _exit(2);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);

    // This process's scan needs the lock for the new focuser's queries.
    plug();
    auto scanned = std::async(std::launch::async, [this] { return scan(); });
    EXPECT_EQ(scanned.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the lock was not held";
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    ASSERT_EQ(scanned.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_EQ(scanned.get().ids.size(), 1u);
}

}  // namespace
