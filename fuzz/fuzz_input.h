// The fuzz input read front to back. Once it runs dry every read yields
// zeros, so a device scripted from it falls silent and each run ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nbfuzz {

class FuzzInput {
public:
    FuzzInput() = default;
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return used_ >= size_; }
    std::uint8_t byte() { return empty() ? 0 : data_[used_++]; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
        return v;
    }
    // Copies up to n bytes into out, zero-filling what the input lacks.
    void bytes(std::uint8_t* out, std::size_t n) {
        const std::size_t have = empty() ? 0 : (size_ - used_ < n ? size_ - used_ : n);
        if (have) std::memcpy(out, data_ + used_, have);
        std::memset(out + have, 0, n - have);
        used_ += have;
    }
    // The next n bytes in place (fewer when the input ends), then skips them.
    const std::uint8_t* take(std::size_t n, std::size_t& got) {
        got = empty() ? 0 : (size_ - used_ < n ? size_ - used_ : n);
        const std::uint8_t* at = data_ + used_;
        used_ += got;
        return at;
    }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t used_ = 0;
};

}  // namespace nbfuzz
