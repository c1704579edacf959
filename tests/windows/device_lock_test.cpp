// The focuser's cross-process lock on Windows, a named mutex per path:
// another process waits while one holds it, a holder that dies leaves it
// abandoned (taken, and said so), never stuck; distinct paths never share
// one; a name made first by someone else is refused.
#include <gtest/gtest.h>

#include <string>
#include <windows.h>
#include <sddl.h>

#include "child_process.h"
#include "platform/platform.h"

namespace {

using nbf::platform::DeviceLock;
using nbf::platform::kNoLock;
using nbf::platform::openDeviceLock;

std::string holderPath() { return nbtest::programDirectory() + "lock_holder.exe"; }

// A path of this test run's own, so that no other run meets its locks.
std::string uniquePath(const char* what) {
    return std::string("\\\\?\\hid#nbf-test-") + std::to_string(GetCurrentProcessId()) + "-" + what;
}

HANDLE raw(nbf::platform::LockHandle handle) { return reinterpret_cast<HANDLE>(handle); }

TEST(DeviceLockWin32, AnotherProcessWaitsWhileOneHoldsIt) {
    const std::string path = uniquePath("held");
    nbtest::ChildProcess holder(holderPath(), {path, "release"});
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(holder.waitForOutput("held"));

    DeviceLock lock;
    ASSERT_TRUE(lock.adopt(openDeviceLock(path.c_str())));
    EXPECT_EQ(WaitForSingleObject(raw(openDeviceLock(path.c_str())), 200), static_cast<DWORD>(WAIT_TIMEOUT));
    holder.closeInput();
    EXPECT_TRUE(lock.lock());
    EXPECT_EQ(holder.wait(10000), 0);
    EXPECT_TRUE(lock.unlock());
}

TEST(DeviceLockWin32, AHolderThatDiesLeavesItAbandonedNotStuck) {
    const std::string path = uniquePath("abandoned");
    DeviceLock lock;
    ASSERT_TRUE(lock.adopt(openDeviceLock(path.c_str())));  // keeps the mutex alive past the holder
    {
        nbtest::ChildProcess holder(holderPath(), {path, "die"});
        ASSERT_TRUE(holder.started());
        ASSERT_TRUE(holder.waitForOutput("held"));
        EXPECT_EQ(holder.wait(10000), 0);
    }
    EXPECT_FALSE(lock.lock());  // abandoned: taken, but not plainly granted
    EXPECT_TRUE(lock.unlock());
    EXPECT_TRUE(lock.lock());
    EXPECT_TRUE(lock.unlock());
}

TEST(DeviceLockWin32, DistinctPathsNeverShareALock) {
    // A backslash and its escape, a long path and one that differs past
    // what a name can hold.
    const std::string base = uniquePath("p");
    const std::string longer = base + std::string(400, 'x');
    const std::pair<std::string, std::string> cases[] = {
        {base + "\\a", base + "%5Ca"},
        {base + "/a", base + "\\a"},
        {longer + "1", longer + "2"},
    };
    for (const auto& [held, other] : cases) {
        nbtest::ChildProcess holder(holderPath(), {held, "release"});
        ASSERT_TRUE(holder.started());
        ASSERT_TRUE(holder.waitForOutput("held")) << held;
        DeviceLock lock;
        ASSERT_TRUE(lock.adopt(openDeviceLock(other.c_str()))) << other;
        EXPECT_EQ(WaitForSingleObject(raw(openDeviceLock(other.c_str())), 2000), static_cast<DWORD>(WAIT_OBJECT_0))
            << other;
        holder.closeInput();
    }
}

// The name this user's lock for path would have.
std::wstring nameFor(const std::string& path) {
    HANDLE token;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size;
    GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    wchar_t* sid;
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid);
    std::wstring name = L"Global\\NBFocuser-" + std::wstring(sid) + L"-" + std::wstring(path.begin(), path.end());
    LocalFree(sid);
    return name;
}

TEST(DeviceLockWin32, ANameMadeFirstByAnotherOwnerIsRefused) {
    // No backslash, so that the name needs no escape.
    const std::string path = "nbf-test-" + std::to_string(GetCurrentProcessId()) + "-squatted";
    // Owned by the Administrators group, open to everyone: what a squatter
    // of another account would leave there.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const HANDLE squatter = CreateMutexW(&attributes, FALSE, nameFor(path).c_str());
    LocalFree(descriptor);
    if (!squatter) GTEST_SKIP() << "cannot make a mutex owned by another here: " << GetLastError();

    EXPECT_EQ(openDeviceLock(path.c_str()), kNoLock);
    CloseHandle(squatter);
    // Once it is gone, the name is this user's again.
    DeviceLock lock;
    EXPECT_TRUE(lock.adopt(openDeviceLock(path.c_str())));
}

}  // namespace
