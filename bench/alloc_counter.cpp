/*
 * Puts counting versions of the heap functions in front of glibc's own. Each notes the call in
 * thread-local counters and then forwards it. The two guard classes set the thread's state, which
 * decides whether a call counts and under which figure.
 */
#include "alloc_counter.h"

#include <cerrno>
#include <cstddef>

// glibc's own entry points, which the replacements below forward to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace nbbench {
namespace {

// Trivial thread-locals of the executable need no allocation of their own,
// so malloc may touch them.
thread_local bool insideLibrary = false;
// A depth, so nested transport calls keep counting as transport until the outermost ends.
thread_local int transportDepth = 0;
thread_local AllocationCounts counts;

// Called before the forwarding, so failed requests count too. Outside a LibraryCall nothing is
// counted, even within a TransportCall.
void noteAllocation() noexcept {
    if (!insideLibrary) return;
    if (transportDepth > 0)
        ++counts.transport;
    else
        ++counts.library;
}

}  // namespace

AllocationCounts allocationCounts() noexcept { return counts; }

// A plain flag: a nested LibraryCall would close the outer window when it ends.
LibraryCall::LibraryCall() noexcept { insideLibrary = true; }
LibraryCall::~LibraryCall() { insideLibrary = false; }

TransportCall::TransportCall() noexcept { ++transportDepth; }
TransportCall::~TransportCall() { --transportDepth; }

}  // namespace nbbench

extern "C" {

void* malloc(std::size_t size) {
    nbbench::noteAllocation();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    nbbench::noteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
    // Counted as one allocation whether or not the block moves.
    nbbench::noteAllocation();
    return __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    nbbench::noteAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    nbbench::noteAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    nbbench::noteAllocation();
    void* pointer = __libc_memalign(alignment, size);
    // posix_memalign returns its error code, and out stays untouched on failure.
    if (!pointer) return ENOMEM;
    *out = pointer;
    return 0;
}

void* valloc(std::size_t size) {
    nbbench::noteAllocation();
    return __libc_valloc(size);
}

void* pvalloc(std::size_t size) {
    nbbench::noteAllocation();
    return __libc_pvalloc(size);
}

}  // extern "C"
