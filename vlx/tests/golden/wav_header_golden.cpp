/*
 * Pins the WAV header and format record to literal bytes and worked sums. Each test fills a
 * WaveFormat first, and the two header tests pass it on to FillWaveHeader with the data and
 * trailer sizes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "wav/wave_format.h"
#include "wav/wave_header.h"

namespace {

TEST(WavHeaderGolden, CanonicalHeaderForOneSecondOfCdAudio) {
    WaveFormat format{};
    ASSERT_EQ(FillWaveFormat(&format, 44100, 16, 2), 0);
    WaveHeader header{};
    ASSERT_EQ(FillWaveHeader(&header, 176400, &format, 0), 0);
    // The sizes are little-endian: 176400 data bytes are 0x2B110, and the RIFF size adds the 36
    // header bytes after its own field, 176436 = 0x2B134.
    const unsigned char expected[44] = {
        'R', 'I', 'F', 'F', 0x34, 0xB1, 0x02, 0x00, 'W', 'A', 'V', 'E',
        'f', 'm', 't', ' ', 0x10, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00,
        0x04, 0x00, 0x10, 0x00,
        'd', 'a', 't', 'a', 0x10, 0xB1, 0x02, 0x00,
    };
    EXPECT_EQ(std::memcmp(&header, expected, sizeof(expected)), 0);
    // The format record starts with the same 16 bytes as the chunk body.
    EXPECT_EQ(std::memcmp(&format, expected + 20, 16), 0);
}

TEST(WavHeaderGolden, FormatRecordArithmetic) {
    // Bits are divided by 8 rounding down: 12 bits in stereo give 1 * 2 = 2, and 4 bits give 0.
    // 32768 channels of 2 bytes would need 65536, one more than the 16-bit align field holds, and
    // the expected value is 0.
    const struct {
        int32_t rate, bits, channels;
        uint16_t align;
        uint32_t bytes_per_second;
    } cases[] = {
        {44100, 16, 2, 4, 176400}, {8000, 8, 1, 1, 8000},     {96000, 24, 2, 6, 576000},
        {48000, 12, 2, 2, 96000},  {44100, 4, 2, 0, 0},       {44100, 16, 0, 0, 0},
        {44100, 16, 32768, 0, 0},  {192000, 24, 1, 3, 576000},
    };
    for (const auto& c : cases) {
        WaveFormat format{};
        FillWaveFormat(&format, c.rate, c.bits, c.channels);
        EXPECT_EQ(format.nBlockAlign, c.align) << c.rate << "/" << c.bits << "/" << c.channels;
        EXPECT_EQ(format.nAvgBytesPerSec, c.bytes_per_second) << c.rate << "/" << c.bits;
        EXPECT_EQ(format.wFormatTag, 1);
        EXPECT_EQ(format.cbSize, 0);
    }
}

TEST(WavHeaderGolden, RiffSizeCountsTheTrailer) {
    WaveFormat format{};
    FillWaveFormat(&format, 22050, 8, 1);
    WaveHeader header{};
    FillWaveHeader(&header, 1000, &format, 10);
    // 36 + 1000 + 10 = 1046, while the data size leaves the trailer out.
    EXPECT_EQ(header.nRIFFBytes, 1046u);
    EXPECT_EQ(header.nDataBytes, 1000u);
}

}  // namespace
