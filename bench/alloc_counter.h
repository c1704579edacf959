// Heap allocations counted per library call. The benchmark binary replaces
// malloc and its relatives (operator new, strdup and the C library's own
// buffers all end there), and counts only inside a LibraryCall window. Work
// done by the simulated transport inside that window is counted apart,
// under TransportCall, so the library's own figure holds only the library.
#pragma once

#include <cstdint>

namespace nbbench {

struct AllocationCounts {
    std::uint64_t library = 0;
    std::uint64_t transport = 0;
};

// Totals since the process started, this thread.
AllocationCounts allocationCounts() noexcept;

// Marks one call into the library.
class LibraryCall {
public:
    LibraryCall() noexcept;
    ~LibraryCall();
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;
};

// Marks one call from the library into the simulated transport.
class TransportCall {
public:
    TransportCall() noexcept;
    ~TransportCall();
    TransportCall(const TransportCall&) = delete;
    TransportCall& operator=(const TransportCall&) = delete;
};

}  // namespace nbbench
