// Reader: raw bits against the word layout, window positioning, errors,
// and hostile data.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/bits/unbit_array.h"
#include "io/error_codes.h"
#include "support/memory_io.h"
#include "support/stream_layout.h"

namespace {

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

// Bit `i` of the stream, counted from the most significant bit of the
// first stream byte.
uint32_t StreamBit(const std::vector<uint8_t>& stream, uint64_t i) {
    return (stream[i / 8] >> (7 - i % 8)) & 1u;
}

TEST(BitsReader, DecodeBitsFollowsTheWordLayoutAcrossRefills) {
    const uint32_t seed = 21;
    std::mt19937 rng(seed);
    const std::vector<uint8_t> file_bytes = RandomBytes(rng, 3 * 16384 + 100);
    const std::vector<uint8_t> stream = StreamBytesFromFile(file_bytes);
    CMemoryIO file(file_bytes);
    CUnBitArray reader;
    ASSERT_EQ(reader.Init(&file, 16384, 3960), 0);
    ASSERT_EQ(reader.SeekAndFill(0, 0), 0);
    uint64_t position = 0;
    while (position + 32 < 8 * stream.size()) {
        const uint32_t bits = 1 + rng() % 32;
        uint32_t want = 0;
        for (uint32_t b = 0; b < bits; ++b) want = (want << 1) | StreamBit(stream, position + b);
        ASSERT_EQ(reader.DecodeBits(bits), want) << "seed " << seed << " bit " << position;
        position += bits;
        if (rng() % 50 == 0) {
            reader.AlignToByte();
            position = (position + 7) / 8 * 8;
        }
    }
}

// Bit indices inside and beyond the first window: the reader reads from
// file position + index / 8 either way (beyond the window, the bytes in
// between are dropped from the file on the next refill).
TEST(BitsReader, SeekAndFillBeyondTheWindow) {
    std::mt19937 rng(3);
    const std::vector<uint8_t> file_bytes = RandomBytes(rng, 6 * 16384);
    const std::vector<uint8_t> stream = StreamBytesFromFile(file_bytes);
    const uint32_t indices[] = {0, 8, 24, 131072 - 40, 131072 - 8, 131072,
                                131072 + 96, 3 * 131072 + 40};
    for (int32_t start : {0, 4, 400}) {
        for (uint32_t index : indices) {
            SCOPED_TRACE(::testing::Message() << "start " << start << " index " << index);
            CMemoryIO file(file_bytes);
            CUnBitArray reader;
            ASSERT_EQ(reader.Init(&file, 16384, 3960), 0);
            ASSERT_EQ(reader.SeekAndFill(start, index), 0);
            const size_t at = static_cast<size_t>(start) + index / 8;
            for (int w = 0; w < 3; ++w) {
                uint32_t want = 0;
                for (int b = 0; b < 4; ++b) want = (want << 8) | stream[at + 4 * w + b];
                EXPECT_EQ(reader.DecodeRaw(0), want) << "word " << w;
            }
        }
    }
}

TEST(BitsReader, InitRefusesBadArguments) {
    CMemoryIO file;
    struct Case {
        CIO* file;
        int32_t size;
        int32_t want;
    };
    const Case cases[] = {{nullptr, 16384, ERROR_BAD_PARAMETER}, {&file, 0, ERROR_BAD_PARAMETER},
                          {&file, -4, ERROR_BAD_PARAMETER},      {&file, 1023, ERROR_BAD_PARAMETER},
                          {&file, 1024, 0},                      {&file, 16387, 0}};
    for (const Case& c : cases) {
        CUnBitArray reader;
        EXPECT_EQ(reader.Init(c.file, c.size, 3960), c.want) << "size " << c.size;
    }
    EXPECT_EQ(CreateUnBitArray(nullptr, 3960), nullptr);
    CUnBitArrayBase* made = CreateUnBitArray(&file, 3960);
    ASSERT_NE(made, nullptr);
    delete made;
}

TEST(BitsReader, FileErrorsGive1000) {
    std::vector<uint8_t> bytes(40000, 0x11);
    {
        // A reader without a file reads nothing.
        CUnBitArray reader;
        ASSERT_EQ(reader.Init(nullptr, 16384, 3960), ERROR_BAD_PARAMETER);
        EXPECT_EQ(reader.SeekAndFill(0, 0), ERROR_IO_READ);
        EXPECT_EQ(reader.RefillBuffer(), ERROR_IO_READ);
    }
    {
        CMemoryIO file(bytes);
        CUnBitArray reader;
        ASSERT_EQ(reader.Init(&file, 16384, 3960), 0);
        EXPECT_EQ(reader.SeekAndFill(-8, 0), ERROR_IO_READ);
        file.FailReadsAfter(0);
        EXPECT_EQ(reader.SeekAndFill(0, 0), ERROR_IO_READ);
        file.FailReadsAfter(1);
        EXPECT_EQ(reader.SeekAndFill(0, 0), 0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.DecodeRaw(0), 0x11111111u);
        EXPECT_EQ(reader.RefillBuffer(), ERROR_IO_READ);
        // A failed refill still leaves every read inside the window.
        for (int i = 0; i < 5000; ++i) reader.DecodeRaw(0);
    }
    {
        // A file that stops reading after the first window makes every
        // refill fail, not crash.
        CMemoryIO file(bytes);
        CUnBitArray reader;
        ASSERT_EQ(reader.Init(&file, 16384, 3960), 0);
        ASSERT_EQ(reader.SeekAndFill(0, 0), 0);
        file.FailReadsAfter(0);
        for (int i = 0; i < 100; ++i) EXPECT_EQ(reader.DecodeRaw(0), 0x11111111u);
        EXPECT_EQ(reader.RefillBuffer(), ERROR_IO_READ);
        // Decoding on past the window with nothing to refill from reads
        // stale words of the window, never beyond it.
        ResidualState state{10, 1u << 14};
        reader.BeginRangeDecoding();
        for (int i = 0; i < 40000; ++i) reader.DecodeResidual(state);
        EXPECT_LT(reader.GetBitIndex(), 8u * 16384u + 64u);
        std::vector<int32_t> array(40000);
        reader.DecodeArray(array.data(), static_cast<int32_t>(array.size()), 0);
        EXPECT_LT(reader.GetBitIndex(), 8u * 16384u + 64u);
    }
}

// Random words, short files and wild positions: every call returns, the
// values stay in the codable range, the state in its bounds and the index
// near the window; the same input gives the same output (no stale reads of
// memory that was never filled).
std::vector<int64_t> DecodeHostile(uint32_t seed) {
    std::mt19937 rng(seed);
    const size_t size = rng() % 3 == 0 ? rng() % 64 : rng() % 70000;
    CMemoryIO file(RandomBytes(rng, size));
    CUnBitArray reader;
    const uint32_t window = 1024 + 4 * (rng() % 4096);
    EXPECT_EQ(reader.Init(&file, static_cast<int32_t>(window), rng() % 2 ? 3950 : 3960), 0);
    std::vector<int64_t> out;
    EXPECT_EQ(reader.SeekAndFill(static_cast<int32_t>(rng() % (size + 8)), rng() % 300000), 0);
    for (int frame = 0; frame < 60; ++frame) {
        out.push_back(reader.DecodeRaw(0));
        ResidualState state{static_cast<uint32_t>(rng() % 28), static_cast<uint32_t>(rng())};
        reader.BeginRangeDecoding();
        const uint32_t count = rng() % 2500;
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t v = reader.DecodeResidual(state);
            EXPECT_TRUE(v > -(1 << 30) && v < (1 << 30)) << v;
            EXPECT_LE(state.k, RESIDUAL_MAX_K);
            out.push_back(v);
        }
        reader.EndRangeDecoding();
        EXPECT_LT(reader.GetBitIndex(), 8 * window + 64);
        out.push_back(reader.DecodeBits(1 + rng() % 32));
        reader.AlignToByte();
        if (rng() % 10 == 0) {
            std::vector<int32_t> array(rng() % 500);
            reader.DecodeArray(array.data(), static_cast<int32_t>(array.size()), 0);
            out.insert(out.end(), array.begin(), array.end());
        }
        if (rng() % 15 == 0) {
            reader.SeekAndFill(static_cast<int32_t>(rng() % (size + 8)), rng() % 64);
        }
    }
    return out;
}

TEST(BitsReader, HostileInputStaysInBounds) {
    for (uint32_t seed = 100; seed < 116; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const std::vector<int64_t> first = DecodeHostile(seed);
        EXPECT_EQ(DecodeHostile(seed), first);
    }
}

}  // namespace

// The one-load slice table the decoder uses: every count whose slice is not
// flagged finds the symbol whose interval holds it, with that symbol's
// cumulative count and frequency.
TEST(BitsReader, SliceEntriesAgreeWithTheIntervals) {
    uint32_t flagged = 0;
    for (uint32_t c = 0; c < 65536; ++c) {
        const uint64_t entry = OverflowSliceEntry.entry[c >> OVERFLOW_SLICE_BITS];
        if ((entry & 0x100u) != 0) {
            flagged += (c & 63u) == 0;
            continue;
        }
        const uint32_t s = static_cast<uint32_t>(entry) & 0xFFu;
        ASSERT_LE(OverflowCumulative[s], c) << c;
        ASSERT_LT(c, OverflowCumulative[s + 1]) << c;
        ASSERT_EQ(static_cast<uint32_t>(entry >> 32), OverflowCumulative[s]) << c;
        ASSERT_EQ((entry >> 16) & 0xFFFFu, OverflowFrequency[s]) << c;
    }
    // Only slices with an interval boundary inside are flagged.
    EXPECT_LT(flagged, 80u);
    EXPECT_GT(flagged, 0u);
}
