// The decoder's specialised output stage against channel preparation's
// Unprepare, and the bulk CRC against the byte-wise one.

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "codec/crc32.h"
#include "codec/pcm_block_writer.h"
#include "codec/prepare.h"
#include "support/pcm_format.h"

namespace {

// Unprepare serves as the reference: for each pair, in mono and stereo, the writer must produce
// the same bytes, and their CRC must equal the one Unprepare updated.
template <int Bits>
void CheckAgainstUnprepare(const std::vector<std::pair<int32_t, int32_t>>& values) {
    CPrepare prepare;
    for (int channels = 1; channels <= 2; ++channels) {
        const WaveFormat format = PcmFormat(static_cast<uint16_t>(channels), Bits);
        for (const auto& v : values) {
            SCOPED_TRACE(testing::Message() << Bits << "-bit " << channels << "ch x " << v.first
                                            << " y " << v.second);
            // Six bytes hold the largest block, 24-bit stereo. Comparing all six also shows a
            // write past the end of a smaller block.
            uint8_t expected[6] = {0};
            uint8_t actual[6] = {0};
            uint32_t crc = 0xFFFFFFFFu;
            bool representable = true;
            try {
                prepare.Unprepare(v.first, v.second, &format, expected, &crc);
            } catch (int32_t) {
                // Unprepare reports a pair that does not fit the format by throwing an int32_t,
                // while PutStereoBlock returns false; the stereo check below requires both to
                // agree.
                representable = false;
            }
            if (channels == 1) {
                PutPcmSample<Bits>(actual, v.first);
            } else {
                ASSERT_EQ(representable, PutStereoBlock<Bits>(actual, v.first, v.second));
            }
            // After a refusal just the verdict counts, so the buffers and the CRC are not
            // compared.
            if (!representable) continue;
            EXPECT_EQ(std::vector<uint8_t>(expected, expected + 6), std::vector<uint8_t>(actual, actual + 6));
            EXPECT_EQ(crc, Crc32Update(0xFFFFFFFFu, actual, format.nBlockAlign));
        }
    }
}

TEST(DecompressBlockWriter, WritesTheBytesUnprepareWrites) {
    std::vector<std::pair<int32_t, int32_t>> values = {
        {0, 0},          {-1, 65535},       {-1, -3},           {32767, 0},      {-32768, 0},
        {32768, 0},      {-32769, 1},       {0, 65536},         {100, -200},     {-8388608, 7},
        {8388607, -16777215}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {127, -255}, {-128, 255},
    };
    const uint32_t seed = 31337;
    std::mt19937 random(seed);
    for (int i = 0; i < 300; ++i) {
        // Picking the power of two first gives small and large magnitudes equal weight: a shift of
        // 3 yields -8 to 7, and the largest, 25, goes well beyond the 24-bit range.
        const int32_t scale = 1 << (random() % 26);
        values.emplace_back(static_cast<int32_t>(random() % (2 * scale)) - scale,
                            static_cast<int32_t>(random() % (2 * scale)) - scale);
    }
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    CheckAgainstUnprepare<8>(values);
    CheckAgainstUnprepare<16>(values);
    CheckAgainstUnprepare<24>(values);
}

TEST(DecompressBlockWriter, BulkCrcEqualsByteWiseCrc) {
    const uint32_t seed = 8086;
    std::mt19937 random(seed);
    // Large enough for the furthest read below, offset 7 plus count 4992, which ends at 4999.
    std::vector<uint8_t> bytes(5000);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    for (size_t offset : {0u, 1u, 3u, 7u}) {
        // A count of 0 must hand back the start value unchanged; 7, 8 and 9 lie on both sides of
        // an eight-byte step.
        for (size_t count : {0u, 1u, 7u, 8u, 9u, 63u, 4096u, 4992u}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " offset " << offset << " count " << count);
            const uint32_t start = static_cast<uint32_t>(random());
            uint32_t byte_wise = start;
            for (size_t i = 0; i < count; ++i) byte_wise = Crc32Update(byte_wise, bytes[offset + i]);
            EXPECT_EQ(Crc32Update(start, bytes.data() + offset, count), byte_wise);
        }
    }
    // The standard check value of CRC-32.
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // Crc32Update returns the raw register, so the caller supplies the all-ones start and the
    // final inversion. This fixed value would expose an error that the bulk and byte-wise forms
    // share.
    EXPECT_EQ(0xCBF43926u, Crc32Update(0xFFFFFFFFu, digits, 9) ^ 0xFFFFFFFFu);
}

}  // namespace
