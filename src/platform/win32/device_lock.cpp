// The lock of one focuser is a named mutex in the Global\ namespace, so that
// processes of every session meet the same one. Its name carries the user's
// SID and the device path; its security descriptor makes the user its owner
// and grants it to the user alone, and an object of that name that belongs
// to anyone else (made first, to squat the name) is refused. A process of
// another user can thus neither take this user's lock nor make this user
// wait on one of its own.
#include <cstdio>
#include <cwchar>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "platform/platform.h"
#include "platform/win32/wide_path.h"

namespace nbf::platform {
namespace {

// A kernel object's name is at most MAX_PATH characters.
constexpr std::size_t kNameChars = MAX_PATH;
constexpr std::size_t kPathChars = 1024;
// TOKEN_USER and the SID behind it; a SID has at most 15 sub-authorities.
constexpr DWORD kTokenUserSize = sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE;
constexpr DWORD kAclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE;
constexpr DWORD kMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL;

HANDLE handleOf(LockHandle value) noexcept { return reinterpret_cast<HANDLE>(value); }

// The SID of the user this process runs as, copied into user.
bool currentUser(unsigned char (&buffer)[kTokenUserSize], PSID& user) noexcept {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    const bool ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    if (!ok) return false;
    user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    return true;
}

// FNV-1a: a path too long for the name is named by its hash (a collision
// only makes two focusers take turns).
unsigned long long hashOf(const wchar_t* text) noexcept {
    unsigned long long hash = 14695981039346656037ull;
    for (; *text; ++text) hash = (hash ^ static_cast<unsigned long long>(*text)) * 1099511628211ull;
    return hash;
}

// "Global\NBFocuser-<SID>-<path>", the path's '\' and '%' escaped (a name
// may hold no backslash past its namespace), so distinct paths never share
// a name.
bool mutexName(const char* path, PSID user, wchar_t (&name)[kNameChars]) noexcept {
    wchar_t wide[kPathChars];
    if (!toWide(path, wide, kPathChars)) return false;
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(user, &sid)) return false;
    int n = std::swprintf(name, kNameChars, L"Global\\NBFocuser-%ls-", sid);
    LocalFree(sid);
    if (n < 0) return false;
    std::size_t at = static_cast<std::size_t>(n);
    const std::size_t prefix = at;
    for (const wchar_t* c = wide; *c && at + 4 < kNameChars; ++c) {
        if (*c == L'\\' || *c == L'%') {
            std::swprintf(name + at, kNameChars - at, L"%%%02X", static_cast<unsigned>(*c));
            at += 3;
        } else {
            name[at++] = *c;
        }
    }
    name[at] = L'\0';
    if (at + 4 >= kNameChars)
        std::swprintf(name + prefix, kNameChars - prefix, L"hashed-%016llx", hashOf(wide));
    return true;
}

// The mutex that was already there belongs to this user.
bool ownedBy(HANDLE mutex, PSID user) noexcept {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    const bool same = owner && EqualSid(owner, user);
    LocalFree(descriptor);
    return same;
}

}  // namespace

LockHandle openDeviceLock(const char* path) noexcept {
    unsigned char tokenUser[kTokenUserSize];
    PSID user = nullptr;
    wchar_t name[kNameChars];
    if (!currentUser(tokenUser, user) || !mutexName(path, user, name)) return kNoLock;

    // Owner: the user (not the Administrators group that an elevated token
    // names by default); access: the user alone.
    alignas(DWORD) unsigned char aclBuffer[kAclSize];
    ACL* acl = reinterpret_cast<ACL*>(aclBuffer);
    SECURITY_DESCRIPTOR descriptor{};
    if (!InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, user) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&descriptor, user, FALSE) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE))
        return kNoLock;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};  // not inherited by children

    const HANDLE mutex = CreateMutexExW(&attributes, name, 0, kMutexAccess);
    if (!mutex) return kNoLock;  // among others: there, and not open to this user
    if (GetLastError() == ERROR_ALREADY_EXISTS && !ownedBy(mutex, user)) {
        CloseHandle(mutex);
        return kNoLock;
    }
    return reinterpret_cast<LockHandle>(mutex);
}

bool DeviceLock::adopt(LockHandle handle) noexcept {
    close();
    handle_ = handle;
    return isOpen();
}

// WAIT_ABANDONED: a holder ended without releasing it. The mutex is now
// this thread's all the same, and the caller goes on after saying so.
bool DeviceLock::lock() noexcept { return WaitForSingleObject(handleOf(handle_), INFINITE) == WAIT_OBJECT_0; }

bool DeviceLock::unlock() noexcept { return ReleaseMutex(handleOf(handle_)) != 0; }

void DeviceLock::close() noexcept {
    if (isOpen()) CloseHandle(handleOf(handle_));
    handle_ = kNoLock;
}

}  // namespace nbf::platform
