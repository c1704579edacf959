// The cross-process lock of a focuser: exchanges of several processes with
// one focuser never overlap, a process killed while it holds the lock does not
// block the others, exchanges with two focusers do not wait for each other,
// and a user who cannot open a focuser's node cannot hold its lock.
// Every test forks only while no other thread runs: a child of a
// multithreaded process may inherit a lock held by a thread it does not have,
// and ThreadSanitizer (these tests carry the label tsan) does not follow it.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "device/hid_backend.h"
#include "support/sim_fixture.h"

using namespace nbtest;

namespace {

// Far beyond what any of these exchanges takes, even under a sanitizer:
// reaching it means something waits that should not.
constexpr auto kHangBound = std::chrono::seconds(10);

std::uint64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

// A forked child, killed and reaped when the test leaves, however it leaves.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() { kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_;
};

// True when some other open file holds the lock of path (the probe does not
// wait for it).
bool lockHeldElsewhere(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

// Wraps the simulator's seam. timedWrite and timedRead time each exchange
// from its write to the return of its reply read: both lie inside the lock.
int reportFd = -1;

// Forks a child that runs body, which signals through reportFd once it holds
// a lock, and returns when the child has; the child never returns.
template <class Body>
pid_t forkLockHolder(Body body) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        reportFd = ready[1];
        body();
        _exit(2);
    }
    close(ready[1]);
    char byte = 0;
    const bool signalled = pid > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (pid > 0 && !signalled) {
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}
std::uint64_t writeStartNs = 0;
const nbf::HidBackend* simBackend = nullptr;
nbf::HidBackend wrapped;

int timedWrite(hid_device* d, const unsigned char* data, size_t n) {
    writeStartNs = monotonicNs();
    return simBackend->write(d, data, n);
}

int timedRead(hid_device* d, unsigned char* data, size_t n, int ms) {
    const int got = simBackend->readTimeout(d, data, n, ms);
    if (ms > 0) {
        const std::uint64_t interval[2] = {writeStartNs, monotonicNs()};
        if (::write(reportFd, interval, sizeof interval) != sizeof interval) _exit(3);
    }
    return got;
}

// Inside the exchange, with the lock held: tell the parent, then hang.
int hangingWrite(hid_device*, const unsigned char*, size_t) {
    if (::write(reportFd, "x", 1) != 1) _exit(3);
    for (;;) pause();
}

// Tells the parent before the reply read, which the device stalls.
int announcedRead(hid_device* d, unsigned char* data, size_t n, int ms) {
    if (ms > 0 && ::write(reportFd, "x", 1) != 1) _exit(3);
    return simBackend->readTimeout(d, data, n, ms);
}

// In a child: the first focuser scanned, or _exit.
int scanOneOrExit() {
    int count = 0, ids[MAX_FOCUSERS];
    if (NBFocuserScan(&count, ids) != NB_SUCCESS || count != 1) _exit(2);
    return ids[0];
}

class MultiProcess : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        // Made before any fork, so that the children share the simulated
        // locks with this process: one path, one focuser, one lock.
        ASSERT_FALSE(bus().lockDirectory().empty());
    }
};

TEST_F(MultiProcess, ExchangesOfFourProcessesWithOneFocuserNeverOverlap) {
    char path[] = "/tmp/nbfocuser-times-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    constexpr int kProcesses = 4, kExchanges = 40;

    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            reportFd = open(path, O_WRONLY | O_APPEND);
            simBackend = &nbf::hidBackend();
            wrapped = *simBackend;
            wrapped.write = timedWrite;
            wrapped.readTimeout = timedRead;
            auto device = bus().plug();  // the same path in every child
            bus().locked([&] {
                device->faults.readStallRealMs = 1;  // hold the lock a while, so that overlaps would show
                device->recordReports = false;
            });
            const int id = scanOneOrExit();
            nbf::setHidBackend(&wrapped);
            char model[33];
            for (int i = 0; i < kExchanges; ++i)
                if (NBFocuserGetProductModel(id, model) != NB_SUCCESS) _exit(2);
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

TEST_F(MultiProcess, AHolderKilledInsideAnExchangeDoesNotBlockTheOthers) {
    const pid_t pid = forkLockHolder([this] {
        bus().plug();
        const int id = scanOneOrExit();
        wrapped = nbf::hidBackend();
        wrapped.write = hangingWrite;
        nbf::setHidBackend(&wrapped);
        char model[33];
        NBFocuserGetProductModel(id, model);
    });
    ASSERT_GT(pid, 0);
    Child holder(pid);

    // The same path: this process's scan needs the holder's lock for the
    // new focuser's queries.
    auto device = plug();
    ASSERT_TRUE(lockHeldElsewhere(bus().lockPath(device->path)));
    auto scanned = std::async(std::launch::async, [this] { return scan(); });
    EXPECT_EQ(scanned.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the scan did not wait for the lock";
    holder.kill();
    ASSERT_EQ(scanned.wait_for(kHangBound), std::future_status::ready);
    EXPECT_EQ(scanned.get().ids.size(), 1u);
}

TEST_F(MultiProcess, AnExchangeWithAnotherFocuserDoesNotWaitForAHeldLock) {
    const std::string first = "/dev/hidraw-sim0", second = "/dev/hidraw-sim1";
    const pid_t pid = forkLockHolder([&] {
        auto device = bus().plug({}, first);
        const int id = scanOneOrExit();
        simBackend = &nbf::hidBackend();
        wrapped = *simBackend;
        wrapped.readTimeout = announcedRead;
        nbf::setHidBackend(&wrapped);
        bus().locked([&] { device->faults.readStallRealMs = 600000; });  // until killed
        char model[33];
        NBFocuserGetProductModel(id, model);
    });
    ASSERT_GT(pid, 0);
    Child holder(pid);
    ASSERT_TRUE(lockHeldElsewhere(bus().lockPath(first)));

    plug({}, second);
    auto asked = std::async(std::launch::async, [this] {
        const ScanResult scanned = scan();
        char model[33] = {};
        const int result = scanned.ids.size() == 1 ? NBFocuserGetProductModel(scanned.ids[0], model) : -1;
        return std::make_pair(result, std::string(model));
    });
    const bool done = asked.wait_for(kHangBound) == std::future_status::ready;
    // All the while, the other process was still inside its exchange.
    EXPECT_TRUE(lockHeldElsewhere(bus().lockPath(first)));
    holder.kill();  // releases the exchange if it did wait, so that the test ends
    ASSERT_TRUE(done) << "the exchange waited for the other focuser";
    EXPECT_EQ(asked.get(), std::make_pair(static_cast<int>(NB_SUCCESS), std::string("NimboFocuserLark")));
}

// A user who cannot open a focuser's node cannot hold its lock, and so cannot
// make another user's exchanges wait; one who can open it shares the lock.
// Tests run as root: a child drops to the unused uid 65534 and tries the
// hidraw backend's lock on a character device node (/dev/null's numbers)
// whose mode decides whether it may open it. This process's focuser takes
// its lock through the same function, on the same node.
TEST_F(MultiProcess, OnlyAUserWhoCanOpenTheNodeCanHoldTheLock) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a device node and change user";
    constexpr uid_t kNobody = 65534;
    char directory[] = "/tmp/nbfocuser-node-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    ASSERT_EQ(chmod(directory, 0755), 0);  // only the node's own mode keeps the child out
    const std::string node = std::string(directory) + "/hidraw-test";

    struct stat devNull{};
    ASSERT_EQ(stat("/dev/null", &devNull), 0);
    static const nbf::HidBackend* sim = &nbf::hidBackend();
    static nbf::HidBackend onTheNode = *sim;
    onTheNode.openLock = nbf::hidapiBackend().openLock;

    struct Case {
        mode_t mode;
        bool childHoldsTheLock;
    };
    for (const Case c : {Case{0600, false}, Case{0666, true}}) {
        SCOPED_TRACE(c.mode);
        unlink(node.c_str());
        ASSERT_EQ(mknod(node.c_str(), S_IFCHR | c.mode, devNull.st_rdev), 0);
        ASSERT_EQ(chmod(node.c_str(), c.mode), 0);  // past the umask
        const int probe = nbf::hidapiBackend().openLock(node.c_str());
        if (probe < 0) GTEST_SKIP() << "this file system does not open device nodes";
        close(probe);

        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(report[0]);
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0 || getuid() != kNobody)
                _exit(4);
            const int fd = nbf::hidapiBackend().openLock(node.c_str());
            const char outcome = fd < 0 ? (errno == EACCES ? 'd' : 'e') : flock(fd, LOCK_EX) == 0 ? 'l' : 'f';
            if (::write(report[1], &outcome, 1) != 1) _exit(3);
            for (;;) pause();  // holding the lock, if it got it
        }
        Child other(pid);
        close(report[1]);
        char outcome = 0;
        ASSERT_EQ(read(report[0], &outcome, 1), 1);
        close(report[0]);
        ASSERT_EQ(outcome, c.childHoldsTheLock ? 'l' : 'd') << "d: denied, l: locked, e/f: other failures";

        ASSERT_TRUE(scan().ids.empty());  // forgets the focuser of the earlier case
        nbf::setHidBackend(&onTheNode);
        plug({}, node);
        auto asked = std::async(std::launch::async, [this] {
            const ScanResult scanned = scan();
            char model[33] = {};
            return scanned.ids.size() == 1 ? NBFocuserGetProductModel(scanned.ids[0], model) : -1;
        });
        if (c.childHoldsTheLock) {
            EXPECT_EQ(asked.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
                << "the lock on the node was not shared with the other user";
            other.kill();
        }
        const bool done = asked.wait_for(kHangBound) == std::future_status::ready;
        other.kill();
        EXPECT_TRUE(done) << "the other user blocked the exchange";
        if (done) EXPECT_EQ(asked.get(), NB_SUCCESS);
        bus().reset();
        ASSERT_TRUE(scan().ids.empty());
        nbf::setHidBackend(sim);
    }
    unlink(node.c_str());
    rmdir(directory);
}

}  // namespace
