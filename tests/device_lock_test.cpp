// The hidraw backend's lock: only a character device node is taken, opened
// read-only and not inherited across exec.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "device/hid_backend.h"

namespace {

class DeviceLockNode : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(mkdtemp(directory), nullptr); }
    void TearDown() override {
        for (const char* name : {"file", "fifo", "link", "dir"}) {
            const std::string path = at(name);
            if (rmdir(path.c_str()) != 0) unlink(path.c_str());
        }
        rmdir(directory);
    }
    std::string at(const char* name) const { return std::string(directory) + "/" + name; }
    static int openLock(const std::string& path) { return nbf::hidapiBackend().openLock(path.c_str()); }

    char directory[32] = "/tmp/nbfocuser-lock-XXXXXX";
};

TEST_F(DeviceLockNode, AnythingButACharacterDeviceIsRefused) {
    ASSERT_EQ(close(open(at("file").c_str(), O_WRONLY | O_CREAT, 0644)), 0);
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);  // with no writer: an open that waited would hang here
    ASSERT_EQ(symlink(at("file").c_str(), at("link").c_str()), 0);
    ASSERT_EQ(mkdir(at("dir").c_str(), 0755), 0);
    for (const char* name : {"file", "fifo", "link", "dir", "missing"}) {
        const int fd = openLock(at(name));
        EXPECT_EQ(fd, -1) << name;
        if (fd >= 0) close(fd);
    }
}

TEST_F(DeviceLockNode, ACharacterDeviceIsOpenedReadOnlyAndNotPassedToExecutedPrograms) {
    const int fd = openLock("/dev/null");
    ASSERT_GE(fd, 0);
    // Write access would shut out users who may only read the node; an
    // inherited descriptor would keep the lock of a dead holder alive.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close(fd);
}

}  // namespace
