// The library's only contact with the operating system: locks, time, sleep,
// the debug channel, the cross-process lock and the firmware image file.
// Nothing else calls POSIX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>

namespace nbf::platform {

// Process-wide lock around the registry. Created by the library's load
// constructor and destroyed by its unload destructor; never copied.
class ProcessLock {
public:
    void create() noexcept;
    void destroy() noexcept;
    void lock() noexcept;
    void unlock() noexcept;

private:
    pthread_mutex_t mutex_;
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

// Milliseconds since boot, suspend included, wrapping at 32 bits.
std::uint32_t tickCount() noexcept;

// Sleeps at least ms milliseconds (restarted when a signal interrupts it).
void sleepMs(unsigned ms) noexcept;
// Internal hook, not exported: the fuzz targets (and a test that drives
// thousands of failing exchanges) replace the sleep so that a failing device
// does not cost a real pause each time. Null restores it.
using SleepHook = void (*)(unsigned ms);
void setSleepHook(SleepHook hook) noexcept;

// One diagnostic line per call: to the installed sink if there is one, else
// syslog(LOG_DEBUG). The line is never used as a format.
using LogSink = void (*)(const char* line);
void debugOutput(const char* line) noexcept;
// Internal hook for tests and tools; a plain function pointer so that lines
// written at load and unload time need no constructed object.
void setLogSink(LogSink sink) noexcept;

// The cross-process lock of one focuser: flock() on a descriptor that the
// HID seam opened for it (HidBackend::openLock). The kernel releases it when
// a holder dies; a descriptor of the focuser's own node is enough, so only
// those who may use the focuser can hold it.
class DeviceLock {
public:
    DeviceLock() = default;
    ~DeviceLock() { close(); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // Takes ownership of fd (closing any earlier one); false when fd is -1.
    bool adopt(int fd) noexcept;
    bool isOpen() const noexcept { return fd_ >= 0; }
    // Waits without time-out, retried when a signal interrupts it; false
    // when the wait failed.
    bool lock() noexcept;
    bool unlock() noexcept;
    void close() noexcept;

private:
    int fd_ = -1;
};

// Opens the character device at path read-only for its lock alone, without
// becoming its controlling terminal or waiting on it: a descriptor, or -1
// when it cannot be opened or is not a character device.
int openCharacterDeviceForLock(const char* path) noexcept;

// A firmware image file, open for reading and not shared while open. The
// destructor closes it, so every path out of its user does.
class ImageFile {
public:
    ImageFile() = default;
    ~ImageFile() { close(); }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Opens the existing regular file at path read-only and takes an
    // exclusive lock on it without waiting. False when any of it fails: a
    // symbolic link, FIFO, device node or directory at path, or a file that
    // another opener holds.
    bool open(const char* path) noexcept;
    // The file's size in bytes; false when it cannot be taken.
    bool size(std::uint64_t& bytes) noexcept;
    // One read of up to length bytes: the number read, or -1.
    std::int64_t read(void* buffer, std::size_t length) noexcept;
    void close() noexcept;

private:
    int fd_ = -1;
};

}  // namespace nbf::platform
