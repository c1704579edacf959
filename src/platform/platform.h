// The library's only contact with the operating system: locks, time, sleep,
// the debug channel, the cross-process lock and the firmware image file.
// Nothing else calls the system; posix/ and win32/ each implement all of it,
// and the build links one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nbf::platform {

// Process-wide lock around the registry. Created by the library's load
// step and destroyed by its unload step; never copied. The system's lock
// object lives in storage_, which each implementation checks is big enough
// (a pthread mutex, a critical section).
class ProcessLock {
public:
    void create() noexcept;
    void destroy() noexcept;
    void lock() noexcept;
    void unlock() noexcept;

    static constexpr std::size_t kStorageSize = 64;

private:
    alignas(8) unsigned char storage_[kStorageSize];
};

class LockGuard {
public:
    explicit LockGuard(ProcessLock& lock) noexcept : lock_(lock) { lock_.lock(); }
    ~LockGuard() { lock_.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    ProcessLock& lock_;
};

// Milliseconds since the system started, wrapping at 32 bits.
std::uint32_t tickCount() noexcept;

// Sleeps at least ms milliseconds.
void sleepMs(unsigned ms) noexcept;
// Internal hook, not exported: the fuzz targets (and a test that drives
// thousands of failing exchanges) replace the sleep so that a failing device
// does not cost a real pause each time. Null restores it.
using SleepHook = void (*)(unsigned ms);
void setSleepHook(SleepHook hook) noexcept;

// One diagnostic line per call: to the installed sink if there is one, else
// the system's debug channel (syslog, OutputDebugString). The line is never
// used as a format.
using LogSink = void (*)(const char* line);
void debugOutput(const char* line) noexcept;
// Internal hook for tests and tools; a plain function pointer so that lines
// written at load and unload time need no constructed object.
void setLogSink(LogSink sink) noexcept;

// Each system's own sleep and debug channel, which sleepMs and debugOutput
// use when no hook or sink is installed (platform/hooks.cpp).
void systemSleep(unsigned ms) noexcept;
void systemDebugOutput(const char* line) noexcept;

// A handle to the cross-process lock of one focuser, opaque outside the
// platform files: a descriptor for flock() on POSIX, a named mutex on
// Windows. kNoLock stands for none; no system gives out that value.
using LockHandle = std::intptr_t;
inline constexpr LockHandle kNoLock = -1;

// The cross-process lock of one focuser, from a handle that the HID seam
// opened for it (HidBackend::openLock). The system releases it when a holder
// dies.
class DeviceLock {
public:
    DeviceLock() = default;
    ~DeviceLock() { close(); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // Takes ownership of handle (closing any earlier one); false for kNoLock.
    bool adopt(LockHandle handle) noexcept;
    bool isOpen() const noexcept { return handle_ != kNoLock; }
    // Waits without time-out; false when the wait failed or did not plainly
    // grant the lock (a holder died holding it: the lock is held all the
    // same).
    bool lock() noexcept;
    bool unlock() noexcept;
    void close() noexcept;

private:
    LockHandle handle_ = kNoLock;
};

// The lock of the focuser at hidapi's path, for the HID seam's hidapi table:
// on POSIX the hidraw node itself, opened read-only for flock() alone, so
// only those who may use the focuser can hold it (anything but a character
// device is refused); on Windows a named mutex for the path that only this
// user's processes can open. kNoLock when it cannot be had.
LockHandle openDeviceLock(const char* path) noexcept;

// A firmware image file, open for reading and not shared while open. The
// destructor closes it, so every path out of its user does.
class ImageFile {
public:
    ImageFile() = default;
    ~ImageFile() { close(); }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Opens the existing regular file at path read-only, denied to every
    // other opener while open, without waiting. False when any of it fails: a
    // symbolic link (reparse point), FIFO, device node or directory at path,
    // or a file that another opener holds.
    bool open(const char* path) noexcept;
    // The file's size in bytes; false when it cannot be taken.
    bool size(std::uint64_t& bytes) noexcept;
    // One read of up to length bytes: the number read, or -1.
    std::int64_t read(void* buffer, std::size_t length) noexcept;
    void close() noexcept;

private:
    std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE
};

}  // namespace nbf::platform
