// The running CRC of a firmware transfer: the library's table-driven block
// update beside a bit-at-a-time CRC-32/MPEG-2 written here, over the bytes
// of the largest image.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "device/crc_table.h"
#include "firmware/crc.h"
#include "firmware_image.h"

namespace nbbench {
namespace {

// CRC-32/MPEG-2 by its definition: polynomial 0x04C11DB7, most significant
// bit first, no reflection, no final XOR.
constexpr std::uint32_t kPolynomial = 0x04C11DB7u;
constexpr std::uint32_t kCheckValue = 0x0376E6E7u;  // over "123456789", as published
// The block "abc" padded with zeros, from the register's initial value: the
// running CRC the first block of a 3-byte image carries.
constexpr std::uint32_t kAbcBlockCrc = 0x570B9C33u;

std::uint32_t bitByBit(const std::uint8_t* data, std::size_t length, std::uint32_t crc) {
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= std::uint32_t{data[i]} << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ kPolynomial : crc << 1;
    }
    return crc;
}

std::vector<nbf::FirmwareBlock> imageBlocks() {
    const std::vector<std::uint8_t> image = firmwareImage();
    std::vector<nbf::FirmwareBlock> blocks(image.size() / nbf::kFirmwareBlockSize);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        std::memcpy(blocks[i].data(), image.data() + i * nbf::kFirmwareBlockSize, nbf::kFirmwareBlockSize);
    return blocks;
}

std::uint32_t tableOverImage(const std::vector<nbf::FirmwareBlock>& blocks) {
    std::uint32_t crc = nbf::kCrcInitial;
    for (const auto& block : blocks) crc = nbf::crcUpdateBlock(block, crc);
    return crc;
}

std::uint32_t referenceOverImage(const std::vector<nbf::FirmwareBlock>& blocks) {
    std::uint32_t crc = nbf::kCrcInitial;
    for (const auto& block : blocks) crc = bitByBit(block.data(), block.size(), crc);
    return crc;
}

// Both sides give the published check value and the same register over the
// image, or the figures mean nothing.
const char* disagreement(const std::vector<nbf::FirmwareBlock>& blocks) {
    const char digits[] = "123456789";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(digits);
    if (bitByBit(bytes, 9, nbf::kCrcInitial) != kCheckValue) return "the reference misses the check value";
    if (nbf::crcUpdate(bytes, 9, nbf::kCrcInitial) != kCheckValue) return "the table misses the check value";
    nbf::FirmwareBlock abc{'a', 'b', 'c'};
    if (nbf::crcUpdateBlock(abc, nbf::kCrcInitial) != kAbcBlockCrc) return "crcUpdateBlock is wrong on \"abc\"";
    if (bitByBit(abc.data(), abc.size(), nbf::kCrcInitial) != kAbcBlockCrc) return "the reference is wrong on \"abc\"";
    if (tableOverImage(blocks) != referenceOverImage(blocks)) return "the two disagree over the image";
    return nullptr;
}

template <class OverImage>
void measureCrc(benchmark::State& state, OverImage overImage) {
    nbf::buildCrcTable();  // every focuser object's construction does this
    const std::vector<nbf::FirmwareBlock> blocks = imageBlocks();
    if (const char* why = disagreement(blocks)) return state.SkipWithError(why);
    for (auto _ : state) benchmark::DoNotOptimize(overImage(blocks));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(blocks.size() * nbf::kFirmwareBlockSize));
}

void CrcUpdateBlock(benchmark::State& state) { measureCrc(state, tableOverImage); }
void BitByBitReference(benchmark::State& state) { measureCrc(state, referenceOverImage); }

BENCHMARK(CrcUpdateBlock)->Name("Crc/crcUpdateBlock")->Unit(benchmark::kMicrosecond);
BENCHMARK(BitByBitReference)->Name("Crc/BitByBitReference")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nbbench
