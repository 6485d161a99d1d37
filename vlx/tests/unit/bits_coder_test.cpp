// Residual coder round trips: writer and reader over a memory file, across
// window flushes and refills, with k driven high and back, sequential and
// by stream byte position.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/bits/bit_array.h"
#include "codec/bits/unbit_array.h"
#include "support/memory_io.h"
#include "support/stream_layout.h"

namespace {

struct Frame {
    uint32_t crc;
    std::vector<uint32_t> extra;     // further raw words before the residuals
    std::vector<int32_t> residuals;  // alternately channel X and channel Y
};

// Residuals in stretches of random length whose magnitude jumps between
// silence and the codable limit, so k climbs to the top and falls back.
std::vector<int32_t> MakeResiduals(std::mt19937& rng, size_t count) {
    std::vector<int32_t> out;
    out.reserve(count);
    while (out.size() < count) {
        const uint32_t scale = rng() % 31;  // 0..30 bits of magnitude
        const size_t run = 1 + rng() % 3000;
        for (size_t i = 0; i < run && out.size() < count; ++i) {
            if (scale == 0) {
                out.push_back(0);
                continue;
            }
            const int64_t limit = (int64_t{1} << (scale < 30 ? scale : 30)) - 1;
            const int64_t v = static_cast<int64_t>(rng() % (2 * limit + 1)) - limit;
            out.push_back(static_cast<int32_t>(v));
        }
    }
    return out;
}

// Writes the frames after `header` bytes that go straight to the file;
// returns each frame's stream byte position (Tell + bit index / 8 after
// aligning).
std::vector<int32_t> WriteFrames(CMemoryIO& file, const std::vector<Frame>& frames,
                                 size_t header, uint32_t* max_k) {
    std::vector<uint8_t> pad(header, 0xA5);
    uint32_t written = 0;
    if (header) {
        EXPECT_EQ(file.Write(pad.data(), static_cast<uint32_t>(header), &written), 0);
    }
    CBitArray writer(&file);
    std::vector<int32_t> positions;
    for (const Frame& f : frames) {
        writer.AlignToByte();
        positions.push_back(file.Tell() + static_cast<int32_t>(writer.GetBitIndex() / 8));
        EXPECT_EQ(writer.EncodeRawWord(f.crc), 0);
        for (uint32_t w : f.extra) EXPECT_EQ(writer.EncodeRawWord(w), 0);
        ResidualState sx, sy;
        writer.ResetState(sx);
        writer.ResetState(sy);
        writer.BeginRangeEncoding();
        for (size_t i = 0; i < f.residuals.size(); ++i) {
            ResidualState& s = (i & 1) ? sy : sx;
            EXPECT_EQ(writer.EncodeResidual(f.residuals[i], s), 0);
            if (max_k && s.k > *max_k) *max_k = s.k;
        }
        writer.EndRangeEncoding();
    }
    EXPECT_EQ(writer.WriteOut(true), 0);
    return positions;
}

// Reads one frame where the reader stands; false at the first mismatch.
bool ReadFrame(CUnBitArray& reader, const Frame& f) {
    reader.AlignToByte();
    if (reader.DecodeRaw(0) != f.crc) return false;
    for (uint32_t w : f.extra) {
        if (reader.DecodeRaw(0) != w) return false;
    }
    ResidualState sx, sy;
    reader.ResetState(sx);
    reader.ResetState(sy);
    reader.BeginRangeDecoding();
    for (size_t i = 0; i < f.residuals.size(); ++i) {
        ResidualState& s = (i & 1) ? sy : sx;
        const int32_t got = reader.DecodeResidual(s);
        if (got != f.residuals[i]) {
            ADD_FAILURE() << "residual " << i << ": got " << got << ", want " << f.residuals[i];
            return false;
        }
    }
    reader.EndRangeDecoding();
    return true;
}

TEST(BitsCoder, RoundTripAcrossRefillsSequentialAndBySeek) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        std::vector<Frame> frames;
        for (int i = 0; i < 12; ++i) {
            Frame f;
            f.crc = rng();
            if (rng() % 2) f.extra.push_back(rng());
            // Some frames are silent (no residuals), others span several
            // windows.
            const size_t count = (i % 4 == 1) ? 0 : 1 + rng() % 60000;
            f.residuals = MakeResiduals(rng, count);
            frames.push_back(std::move(f));
        }
        CMemoryIO file;
        uint32_t maxK = 0;
        const size_t header = 1 + rng() % 11;
        const std::vector<int32_t> positions = WriteFrames(file, frames, header, &maxK);
        EXPECT_GE(maxK, 26u) << "k never reached the top";

        CUnBitArray reader;
        ASSERT_EQ(reader.Init(&file, CUnBitArray::DEFAULT_BUFFER_BYTES, 3960), 0);

        // One pass from the first frame: each frame follows the last one
        // without a seek.
        const int32_t first = positions[0];
        const int32_t s0 = 0;
        ASSERT_EQ(reader.SeekAndFill(first - s0, 8 * s0), 0);
        for (size_t i = 0; i < frames.size(); ++i) {
            ASSERT_TRUE(ReadFrame(reader, frames[i])) << "sequential frame " << i;
        }

        // Random access: the stream's words are laid out from the first
        // frame's start, so a frame starts s = (e - e0) mod 4 bytes into the
        // word at e - s.
        for (size_t n = 0; n < frames.size(); ++n) {
            const size_t i = rng() % frames.size();
            const int32_t e = positions[i];
            const int32_t s = (e - first) % 4;
            ASSERT_EQ(reader.SeekAndFill(e - s, 8u * static_cast<uint32_t>(s)), 0);
            ASSERT_TRUE(ReadFrame(reader, frames[i])) << "frame " << i << " by seek";
        }
    }
}

// Residuals at the edges of the code: zero, the limit on both sides, values
// just around the escape boundary at k = 10 (n = 62 * 512 + 511 = 32255).
TEST(BitsCoder, EdgeValuesRoundTrip) {
    const int32_t edges[] = {0, 1, -1, 16127, 16128, -16127, -16128, 16129,
                             (1 << 30) - 1, -((1 << 30) - 1), 65535, -65536, 1 << 16};
    std::vector<Frame> frames;
    for (int32_t v : edges) {
        // Each value first at k = 10, then after the state has moved.
        frames.push_back({0x1234u, {}, {v, v, v, v, -v, v}});
    }
    CMemoryIO file;
    WriteFrames(file, frames, 0, nullptr);
    CUnBitArray reader;
    ASSERT_EQ(reader.Init(&file, 16384, 3960), 0);
    ASSERT_EQ(reader.SeekAndFill(0, 0), 0);
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(ReadFrame(reader, frames[i])) << "value " << edges[i];
    }
}

// Out-of-range residuals are refused without touching stream or state.
TEST(BitsCoder, WriterRefusesValuesBeyondLimit) {
    const int32_t refused[] = {1 << 30, -(1 << 30), INT32_MAX, INT32_MIN, (1 << 30) + 12345};
    CMemoryIO file;
    CBitArray writer(&file);
    writer.BeginRangeEncoding();
    ResidualState state;
    writer.ResetState(state);
    ASSERT_EQ(writer.EncodeResidual(5, state), 0);
    const ResidualState before = state;
    const uint32_t bits = writer.GetBitIndex();
    for (int32_t v : refused) {
        EXPECT_EQ(writer.EncodeResidual(v, state), ERROR_BAD_PARAMETER) << v;
        EXPECT_EQ(state.k, before.k);
        EXPECT_EQ(state.kSum, before.kSum);
        EXPECT_EQ(writer.GetBitIndex(), bits);
    }
}

// Silent frames (raw words and a bare flush) one after another, with
// prefixes that put a frame's start in every byte position before the end
// of the reader's window, so the flush skip runs up to and past it.
TEST(BitsCoder, SilentFramesAcrossTheWindowEnd) {
    for (uint32_t prefix = 0; prefix < 13; ++prefix) {
        SCOPED_TRACE(::testing::Message() << "prefix words " << prefix);
        std::vector<Frame> frames;
        Frame lead{0xFEEDu, std::vector<uint32_t>(prefix, 0xCAFEF00Du), {}};
        frames.push_back(lead);
        for (uint32_t i = 0; i < 3000; ++i) frames.push_back({i, {~i}, {}});
        frames.push_back({0xABCDu, {}, {3, -4, 1000, 0, 7}});
        CMemoryIO file;
        WriteFrames(file, frames, 0, nullptr);
        CUnBitArray reader;
        ASSERT_EQ(reader.Init(&file, 16384, 3960), 0);
        ASSERT_EQ(reader.SeekAndFill(0, 0), 0);
        for (size_t i = 0; i < frames.size(); ++i) {
            ASSERT_TRUE(ReadFrame(reader, frames[i])) << "frame " << i;
        }
    }
}

// Files of version 3950 and before end each frame two bytes earlier than
// the reader's flush skip reaches; it steps back over them. Built here by
// cutting those two bytes from every frame of a current stream (the next
// frame's first word starts with two zero bytes, as the cut ones were).
TEST(BitsCoder, OldVersionsStepBackAfterEachFrame) {
    std::mt19937 rng(7);
    std::vector<Frame> frames;
    for (uint32_t i = 0; i < 40; ++i) {
        frames.push_back({i + 1, {}, MakeResiduals(rng, (i % 5 == 0) ? 0 : rng() % 3000)});
    }
    std::vector<uint8_t> current, old;
    for (const Frame& f : frames) {
        CMemoryIO one;
        CBitArray writer(&one);
        EXPECT_EQ(writer.EncodeRawWord(f.crc), 0);
        ResidualState sx, sy;
        writer.ResetState(sx);
        writer.ResetState(sy);
        writer.BeginRangeEncoding();
        for (size_t i = 0; i < f.residuals.size(); ++i) {
            EXPECT_EQ(writer.EncodeResidual(f.residuals[i], (i & 1) ? sy : sx), 0);
        }
        writer.EndRangeEncoding();
        const uint32_t bytes = writer.GetBitIndex() / 8;
        EXPECT_EQ(writer.WriteOut(true), 0);
        std::vector<uint8_t> stream = StreamBytesFromFile(one.Data());
        stream.resize(bytes);
        current.insert(current.end(), stream.begin(), stream.end());
        ASSERT_EQ(stream[bytes - 1], 0);
        ASSERT_EQ(stream[bytes - 2], 0);
        old.insert(old.end(), stream.begin(), stream.end() - 2);
    }
    old.resize(old.size() + 16, 0);
    current.resize(current.size() + 16, 0);

    struct Case {
        int32_t version;
        bool oldStream;
        bool readsAll;
    };
    const Case cases[] = {{3930, true, true},   {3950, true, true},   {3951, false, true},
                          {3960, false, true},  {3951, true, false},  {3950, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "version " << c.version << (c.oldStream ? " old" : " new"));
        CMemoryIO file(FileFromStreamBytes(c.oldStream ? old : current));
        CUnBitArray reader;
        ASSERT_EQ(reader.Init(&file, 16384, c.version), 0);
        ASSERT_EQ(reader.SeekAndFill(0, 0), 0);
        bool all = true;
        for (size_t i = 0; i < frames.size() && all; ++i) {
            // Only the raw words tell whether the reader is in step; a
            // stream read out of step may give any residuals.
            reader.AlignToByte();
            all = reader.DecodeRaw(0) == frames[i].crc;
            ResidualState sx, sy;
            reader.ResetState(sx);
            reader.ResetState(sy);
            reader.BeginRangeDecoding();
            for (size_t j = 0; j < frames[i].residuals.size(); ++j) {
                const int32_t got = reader.DecodeResidual((j & 1) ? sy : sx);
                if (c.readsAll && got != frames[i].residuals[j]) all = false;
            }
            reader.EndRangeDecoding();
        }
        EXPECT_EQ(all, c.readsAll);
    }
}

// DecodeArray: one stretch with a fresh state, as the writer codes it.
TEST(BitsCoder, DecodeArrayReadsOneStretch) {
    std::mt19937 rng(11);
    const std::vector<int32_t> values = MakeResiduals(rng, 20000);
    CMemoryIO file;
    CBitArray writer(&file);
    ResidualState state;
    writer.ResetState(state);
    writer.BeginRangeEncoding();
    for (int32_t v : values) ASSERT_EQ(writer.EncodeResidual(v, state), 0);
    writer.EndRangeEncoding();
    ASSERT_EQ(writer.EncodeRawWord(0x5EEDu), 0);
    ASSERT_EQ(writer.WriteOut(true), 0);

    CUnBitArray reader;
    ASSERT_EQ(reader.Init(&file, 16384, 3960), 0);
    ASSERT_EQ(reader.SeekAndFill(0, 0), 0);
    std::vector<int32_t> decoded(values.size());
    reader.DecodeArray(decoded.data(), static_cast<int32_t>(decoded.size()), 0);
    EXPECT_EQ(decoded, values);
    EXPECT_EQ(reader.DecodeRaw(0), 0x5EEDu);
    EXPECT_EQ(reader.DecodeRaw(1, 2, 3), 0u);
}

}  // namespace
