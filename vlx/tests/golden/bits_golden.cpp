// Exact bitstreams of the residual coder for small inputs, worked out by
// hand from the code's definition, checked in both directions.

#include <gtest/gtest.h>

#include <vector>

#include "codec/bits/bit_array.h"
#include "codec/bits/unbit_array.h"
#include "support/memory_io.h"
#include "support/stream_layout.h"

namespace {

struct FrameVector {
    const char* name;
    std::vector<int32_t> residuals;
    std::vector<uint8_t> stream;  // range-coded bytes of the frame
};

const FrameVector kFrames[] = {
    // No residual: leading zero, then (0 >> 23) + 1, then three zeros.
    {"empty", {}, {0x00, 0x01, 0x00, 0x00, 0x00}},
    // 0 at k = 10: symbol 0 and a 9-bit zero.
    {"zero", {0}, {0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
    // 1 folds to 1: symbol 0 and the 9-bit value 1.
    {"one", {1}, {0x00, 0x00, 0x1D, 0x00, 0x00, 0x00}},
    // 2^30 - 1: escape, bit count 31, then 16 + 15 bits; a run of four
    // held-back 0xFF bytes is settled without a carry.
    {"largest", {(1 << 30) - 1},
     {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xFF, 0xF1, 0x00, 0x00, 0x00}},
};

std::vector<uint8_t> EncodeFrame(const std::vector<int32_t>& residuals) {
    CMemoryIO file;
    CBitArray writer(&file);
    ResidualState state;
    writer.ResetState(state);
    writer.BeginRangeEncoding();
    for (int32_t r : residuals) EXPECT_EQ(writer.EncodeResidual(r, state), 0);
    writer.EndRangeEncoding();
    const uint32_t frameBits = writer.GetBitIndex();
    EXPECT_EQ(writer.WriteOut(true), 0);
    std::vector<uint8_t> stream = StreamBytesFromFile(file.Data());
    EXPECT_EQ(frameBits % 8, 0u);
    stream.resize(frameBits / 8);
    return stream;
}

TEST(BitsGolden, FramesEncodeExactly) {
    for (const FrameVector& v : kFrames) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(EncodeFrame(v.residuals), v.stream);
    }
}

TEST(BitsGolden, FramesDecodeAndEndAtTheFrameEnd) {
    for (const FrameVector& v : kFrames) {
        SCOPED_TRACE(v.name);
        CMemoryIO file(FileFromStreamBytes(v.stream));
        CUnBitArray reader;
        ASSERT_EQ(reader.Init(&file, 16384, 3960), 0);
        ASSERT_EQ(reader.SeekAndFill(0, 0), 0);
        ResidualState state;
        reader.ResetState(state);
        reader.BeginRangeDecoding();
        for (int32_t r : v.residuals) EXPECT_EQ(reader.DecodeResidual(state), r);
        reader.EndRangeDecoding();
        EXPECT_EQ(reader.GetBitIndex(), 8 * v.stream.size());
    }
}

// A raw word that straddles two words, after an empty frame, and the final
// write-out padding: stream bytes in file order per the word layout.
TEST(BitsGolden, RawWordLayoutAndFinalPadding) {
    CMemoryIO file;
    CBitArray writer(&file);
    writer.BeginRangeEncoding();
    writer.EndRangeEncoding();
    ASSERT_EQ(writer.GetBitIndex(), 40u);
    ASSERT_EQ(writer.EncodeRawWord(0x12345678u), 0);
    ASSERT_EQ(writer.GetBitIndex(), 72u);
    ASSERT_EQ(writer.WriteOut(true), 0);
    const std::vector<uint8_t> file_bytes = {
        0x00, 0x00, 0x01, 0x00,  // word 0: stream 00 01 00 00
        0x56, 0x34, 0x12, 0x00,  // word 1: stream 00 12 34 56
        0x00, 0x00, 0x00, 0x78,  // word 2: stream 78, zero padding
    };
    EXPECT_EQ(file.Data(), file_bytes);
    EXPECT_EQ(writer.GetBitIndex(), 0u);
}

// Final write-out on a word boundary adds a whole zero word.
TEST(BitsGolden, FinalWriteOutOnWordBoundary) {
    CMemoryIO file;
    CBitArray writer(&file);
    ASSERT_EQ(writer.EncodeRawWord(0xA1B2C3D4u), 0);
    ASSERT_EQ(writer.EncodeRawWord(0x01020304u), 0);
    ASSERT_EQ(writer.WriteOut(true), 0);
    const std::vector<uint8_t> file_bytes = {0xD4, 0xC3, 0xB2, 0xA1, 0x04, 0x03,
                                             0x02, 0x01, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(file.Data(), file_bytes);
}

// With only escape symbols and bit fields every range is a power of two and
// the code is the plain bit string: escape (16 ones), bit count 31 (five
// ones), then 31 one-bits. That is n = 2^31 - 1, one past the codable
// limit: the reader refuses it like the writer does (0, state untouched)
// and goes on with the next value.
TEST(BitsGolden, ReaderRefusesValueBeyondLimit) {
    const std::vector<uint8_t> stream = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    CMemoryIO file(FileFromStreamBytes(stream));
    CUnBitArray reader;
    ASSERT_EQ(reader.Init(&file, 16384, 3960), 0);
    ASSERT_EQ(reader.SeekAndFill(0, 0), 0);
    ResidualState state;
    reader.ResetState(state);
    reader.BeginRangeDecoding();
    EXPECT_EQ(reader.DecodeResidual(state), 0);
    EXPECT_EQ(state.k, 10u);
    EXPECT_EQ(state.kSum, 16384u);
    EXPECT_EQ(reader.DecodeResidual(state), 0);
    EXPECT_EQ(state.kSum, 16384u - 512u);

    CMemoryIO out;
    CBitArray writer(&out);
    ResidualState wstate;
    writer.ResetState(wstate);
    writer.BeginRangeEncoding();
    EXPECT_EQ(writer.EncodeResidual(1 << 30, wstate), ERROR_BAD_PARAMETER);
    EXPECT_EQ(wstate.kSum, 16384u);
}

}  // namespace
