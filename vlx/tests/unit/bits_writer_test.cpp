// Writer: window flushes, write failures, and the settling of a long run of
// held-back bytes that does not fit the window.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/bits/bit_array.h"
#include "codec/bits/unbit_array.h"
#include "support/memory_io.h"
#include "support/stream_layout.h"

namespace {

// Decoding the stream 00 7F FF FF ... yields values whose code keeps the
// coder's interval around the point just below 0x80 00 00 ...: every byte
// after the first is held back as a possible 0xFF, until the point falls
// into one of the small gaps the integer ranges leave, thousands of bytes
// later, and the whole run is settled at once.
std::vector<int32_t> ValuesHoldingTheCarry(size_t count) {
    std::vector<uint8_t> stream(count * 8 + 64, 0xFF);
    stream[0] = 0x00;
    stream[1] = 0x7F;
    CMemoryIO file(FileFromStreamBytes(stream));
    CUnBitArray reader;
    EXPECT_EQ(reader.Init(&file, 16384, 3960), 0);
    EXPECT_EQ(reader.SeekAndFill(0, 0), 0);
    std::vector<int32_t> values(count);
    reader.DecodeArray(values.data(), static_cast<int32_t>(count), 0);
    return values;
}

// Raw words up to 19 bytes before the window end, then the values above:
// the run settled first is much longer than the room left, so the window
// is written to the file in the middle of a value, and the stream still
// decodes to the same values.
struct LongRunResult {
    std::vector<int32_t> values;
    std::vector<int32_t> results;
    uint32_t firstMoveIndex = 0;     // bit index after the first settle
    uint32_t writesAtFirstMove = 0;  // file writes by then
};

LongRunResult EncodeLongRun(CMemoryIO& file, uint32_t prefix_words) {
    LongRunResult r;
    r.values = ValuesHoldingTheCarry(20000);
    CBitArray writer(&file);
    for (uint32_t i = 0; i < prefix_words; ++i) EXPECT_EQ(writer.EncodeRawWord(i), 0);
    ResidualState state;
    writer.ResetState(state);
    writer.BeginRangeEncoding();
    const uint32_t start = writer.GetBitIndex();
    for (int32_t v : r.values) {
        r.results.push_back(writer.EncodeResidual(v, state));
        // Only the leading zero byte may go in while the run is held.
        const uint32_t now = writer.GetBitIndex();
        if (r.firstMoveIndex == 0 && (now < start || now > start + 8)) {
            r.firstMoveIndex = writer.GetBitIndex();
            r.writesAtFirstMove = file.WriteCalls();
        }
    }
    writer.EndRangeEncoding();
    r.results.push_back(writer.WriteOut(true));
    return r;
}

TEST(BitsWriter, LongHeldBackRunIsSettledThroughTheFile) {
    const uint32_t prefix = CBitArray::BUFFER_WORDS - 5;
    CMemoryIO file;
    const LongRunResult r = EncodeLongRun(file, prefix);
    for (int32_t result : r.results) ASSERT_EQ(result, 0);
    EXPECT_EQ(r.writesAtFirstMove, 1u);
    EXPECT_LT(r.firstMoveIndex, 32 * prefix) << "the run fitted the window";

    CUnBitArray reader;
    ASSERT_EQ(reader.Init(&file, 16384, 3960), 0);
    ASSERT_EQ(reader.SeekAndFill(0, 0), 0);
    for (uint32_t i = 0; i < prefix; ++i) ASSERT_EQ(reader.DecodeRaw(0), i);
    std::vector<int32_t> decoded(r.values.size());
    reader.DecodeArray(decoded.data(), static_cast<int32_t>(decoded.size()), 0);
    EXPECT_EQ(decoded, r.values);
}

TEST(BitsWriter, FailedWriteDuringLongRunIsReported) {
    CMemoryIO file;
    file.FailWritesAfter(0);
    const LongRunResult r = EncodeLongRun(file, CBitArray::BUFFER_WORDS - 5);
    size_t failures = 0;
    for (int32_t result : r.results) {
        EXPECT_TRUE(result == 0 || result == ERROR_IO_WRITE) << result;
        failures += result == ERROR_IO_WRITE;
    }
    EXPECT_GE(failures, 1u);
    EXPECT_EQ(r.results.back(), ERROR_IO_WRITE);
}

// A failing flush is returned before anything is added.
TEST(BitsWriter, FlushFailureLeavesTheWindowAlone) {
    CMemoryIO file;
    CBitArray writer(&file);
    uint32_t words = 0;
    while (writer.GetBitIndex() <= CBitArray::FLUSH_BITS) {
        ASSERT_EQ(writer.EncodeRawWord(words++), 0);
    }
    EXPECT_EQ(file.WriteCalls(), 0u);
    file.FailWritesAfter(0);
    const uint32_t bits = writer.GetBitIndex();
    EXPECT_EQ(writer.EncodeRawWord(1), ERROR_IO_WRITE);
    ResidualState state;
    writer.ResetState(state);
    writer.BeginRangeEncoding();
    EXPECT_EQ(writer.EncodeResidual(1, state), ERROR_IO_WRITE);
    EXPECT_EQ(writer.GetBitIndex(), bits);
    EXPECT_EQ(state.kSum, 16384u);

    // Once the file works again the same call flushes and goes on.
    file.FailWritesAfter(-1);
    EXPECT_EQ(writer.EncodeResidual(1, state), 0);
    EXPECT_EQ(file.Data().size(), (bits / 32) * 4u);
    EXPECT_LT(writer.GetBitIndex(), 64u);
}

// Flushing in the middle of a frame changes nothing in the stream: a frame
// written with flushes equals the same frame written in one piece, after
// any number of leading bits.
TEST(BitsWriter, StreamDoesNotDependOnFlushPoints) {
    std::mt19937 rng(5);
    std::vector<int32_t> values(50000);
    for (int32_t& v : values) v = static_cast<int32_t>(rng() % 20001) - 10000;
    std::vector<uint8_t> reference;
    for (int lead = 0; lead < 3; ++lead) {
        CMemoryIO file;
        CBitArray writer(&file);
        for (int i = 0; i < lead; ++i) ASSERT_EQ(writer.EncodeRawWord(0xFFFFFFFFu), 0);
        ResidualState state;
        writer.ResetState(state);
        writer.BeginRangeEncoding();
        for (size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(writer.EncodeResidual(values[i], state), 0);
            if (i % 997 == 0) {
                ASSERT_EQ(writer.WriteOut(false), 0);
            }
        }
        writer.EndRangeEncoding();
        ASSERT_EQ(writer.WriteOut(true), 0);
        const std::vector<uint8_t> whole = StreamBytesFromFile(file.Data());
        ASSERT_GE(whole.size(), 4u * lead);
        std::vector<uint8_t> stream(whole.begin() + 4 * lead, whole.end());
        while (!stream.empty() && stream.back() == 0) stream.pop_back();
        if (lead == 0) {
            reference = stream;
        } else {
            EXPECT_EQ(stream, reference) << "lead words " << lead;
        }
    }
}

// Coding a run of values in one call gives the stream, the states and the
// stopping point of coding them one by one: one channel and two
// interleaved, odd counts, values that drive k up and back, escapes, and a
// value beyond the limit in the middle.
TEST(BitsWriter, InterleavedRunMatchesValueByValue) {
    const uint32_t seed = 11;
    std::mt19937 rng(seed);
    struct Case {
        unsigned channels;
        size_t count;
        size_t badAt;  // index of a value outside the codable range, or count
    };
    const Case cases[] = {{1, 1, 1}, {2, 1, 1}, {2, 7, 7}, {1, 30001, 30001},
                          {2, 30001, 30001}, {2, 9000, 4321}, {1, 9000, 77}};
    for (const Case& c : cases) {
        std::vector<int32_t> values(c.count);
        for (size_t i = 0; i < c.count; ++i) {
            const uint32_t bits = (i / 500) % 3 == 0 ? 3 : (i / 500) % 3 == 1 ? 14 : 29;
            values[i] = static_cast<int32_t>(rng() % (2u << bits)) - static_cast<int32_t>(1u << bits);
        }
        if (c.badAt < c.count) values[c.badAt] = -(1 << 30);

        CMemoryIO one, run;
        CBitArray oneWriter(&one), runWriter(&run);
        ResidualState oneStates[2], runStates[2];
        for (int s = 0; s < 2; ++s) {
            oneWriter.ResetState(oneStates[s]);
            runWriter.ResetState(runStates[s]);
        }
        oneWriter.BeginRangeEncoding();
        runWriter.BeginRangeEncoding();
        int32_t oneResult = 0;
        for (size_t i = 0; i < c.count && oneResult == 0; ++i) {
            oneResult = oneWriter.EncodeResidual(values[i], oneStates[i % c.channels]);
        }
        const int32_t runResult =
            c.channels == 1
                ? runWriter.EncodeInterleaved<1>(values.data(), static_cast<uint32_t>(c.count), runStates)
                : runWriter.EncodeInterleaved<2>(values.data(), static_cast<uint32_t>(c.count), runStates);
        EXPECT_EQ(runResult, oneResult) << "seed " << seed << " count " << c.count;
        EXPECT_EQ(runResult, c.badAt < c.count ? ERROR_BAD_PARAMETER : 0);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(runStates[s].k, oneStates[s].k);
            EXPECT_EQ(runStates[s].kSum, oneStates[s].kSum);
        }
        oneWriter.EndRangeEncoding();
        runWriter.EndRangeEncoding();
        ASSERT_EQ(oneWriter.WriteOut(true), 0);
        ASSERT_EQ(runWriter.WriteOut(true), 0);
        EXPECT_EQ(run.Data(), one.Data()) << "seed " << seed << " count " << c.count;
    }
}

}  // namespace
