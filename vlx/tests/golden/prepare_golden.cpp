// Channel preparation on small frames with known results.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/crc32.h"
#include "codec/prepare.h"
#include "support/pcm_format.h"

namespace {

// The CRC-32 check value: "123456789" gives 0xCBF43926. As an 8-bit mono
// frame those are nine blocks; the CRC word is the CRC shifted right once.
TEST(PrepareGolden, CrcWordOfTheCheckString) {
    const char* text = "123456789";
    const WaveFormat format = PcmFormat(1, 8);
    CPrepare prepare;
    int32_t x[9];
    uint32_t crcWord = 1, flags = 1;
    int32_t peak = 0;
    ASSERT_EQ(prepare.Prepare(reinterpret_cast<const uint8_t*>(text), 9, &format, x, nullptr,
                              &crcWord, &flags, &peak), 0);
    EXPECT_EQ(crcWord, 0xCBF43926u >> 1);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(x[0], '1' - 128);
    EXPECT_EQ(peak, 128 - '1');
    EXPECT_EQ(Crc32Update(CRC32_INITIAL, reinterpret_cast<const uint8_t*>(text), 9) ^ CRC32_INITIAL,
              0xCBF43926u);
}

struct StereoBlock {
    const char* name;
    uint8_t bytes[4];
    int32_t x, y, peak;
    uint32_t flags;
};

const StereoBlock kBlocks[] = {
    // L = -32768, R = 32767: Y = 65535, X = -32768 + 32767 = -1.
    {"extremes", {0x00, 0x80, 0xFF, 0x7F}, -1, 65535, 32768, 0},
    // L = 0, R = -3: Y = -3, X = 0 + trunc(-3 / 2) = -1; the left channel
    // is silent.
    {"round toward zero", {0x00, 0x00, 0xFD, 0xFF}, -1, -3, 3, SpecialSilentLeft},
    // L = 32767, R = -32768: Y = -65535, X = 32767 - 32767 = 0.
    {"extremes swapped", {0xFF, 0x7F, 0x00, 0x80}, 0, -65535, 32768, 0},
};

TEST(PrepareGolden, StereoBlocksAndBack) {
    const WaveFormat format = PcmFormat(2, 16);
    CPrepare prepare;
    for (const StereoBlock& b : kBlocks) {
        SCOPED_TRACE(b.name);
        int32_t x = 0, y = 0, peak = 0;
        uint32_t crcWord = 0, flags = 0;
        ASSERT_EQ(prepare.Prepare(b.bytes, 4, &format, &x, &y, &crcWord, &flags, &peak), 0);
        EXPECT_EQ(x, b.x);
        EXPECT_EQ(y, b.y);
        EXPECT_EQ(peak, b.peak);
        EXPECT_EQ(flags, b.flags);
        EXPECT_EQ(crcWord >> 31, b.flags != 0 ? 1u : 0u);

        uint8_t out[4] = {};
        uint32_t crc = CRC32_INITIAL;
        prepare.Unprepare(x, y, &format, out, &crc);
        EXPECT_EQ(std::memcmp(out, b.bytes, 4), 0);
        EXPECT_EQ((crc ^ CRC32_INITIAL) >> 1, crcWord & 0x7FFFFFFFu);
    }
}

// A 16-bit frame of no blocks is silent on both sides and pseudo-stereo.
TEST(PrepareGolden, EmptySixteenBitStereoFrame) {
    const WaveFormat format = PcmFormat(2, 16);
    CPrepare prepare;
    uint8_t raw[3] = {1, 2, 3};  // less than one block
    uint32_t crcWord = 0, flags = 0;
    int32_t peak = 5;
    ASSERT_EQ(prepare.Prepare(raw, 3, &format, nullptr, nullptr, &crcWord, &flags, &peak), 0);
    EXPECT_EQ(flags, 7u);
    EXPECT_EQ(crcWord, 0x80000000u);
    EXPECT_EQ(peak, 5);
}

}  // namespace
