// Complete frames for short inputs, byte for byte, at a file's first frame.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/compress_core.h"
#include "support/memory_io.h"
#include "support/pcm_format.h"

namespace {

std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// Encodes one frame as the first of a stream and returns the stream bytes
// (each stored little-endian word turned back to most significant first).
std::vector<uint8_t> EncodeFirstFrame(const WaveFormat& format, int32_t level,
                                      const std::vector<uint8_t>& pcm) {
    CMemoryIO file;
    const int32_t blocks = static_cast<int32_t>(pcm.size() / format.nBlockAlign);
    CCompressCore core(&file, &format, blocks, level);
    EXPECT_EQ(0, core.CompressFrame(pcm.data(), static_cast<int32_t>(pcm.size())));
    EXPECT_EQ(0, core.GetBitArray()->WriteOut(true));
    std::vector<uint8_t> stream = file.Data();
    EXPECT_EQ(0u, stream.size() % 4);
    for (size_t i = 0; i + 3 < stream.size(); i += 4) {
        std::swap(stream[i], stream[i + 3]);
        std::swap(stream[i + 1], stream[i + 2]);
    }
    return stream;
}

struct FrameVector {
    const char* name;
    uint16_t channels;
    int32_t level;
    const char* pcm;
    const char* frame;
};

const FrameVector kFrames[] = {
    {"stereo_fast", 2, 1000, "e8 03 18 fc d0 07 00 00 48 f4 f4 01 00 00 00 00",
     "49 05 c4 b0 00 f3 90 c0 51 1e 23 4c d5 02 4e 4a e7 e0 2d 53 9e 5c e3 00 00 00"},
    {"stereo_normal", 2, 2000, "e8 03 18 fc d0 07 00 00 48 f4 f4 01 00 00 00 00",
     "49 05 c4 b0 00 f3 90 c0 51 1e 23 4c d5 04 0c a6 e7 e0 2d 52 bf 30 1f 00 00 00"},
    {"mono_fast", 1, 1000, "64 00 38 ff 2c 01 70 fe f4 01",
     "30 92 64 08 00 16 92 3a 37 f8 83 fe c2 00 00 00"},
    {"mono_normal", 1, 2000, "64 00 38 ff 2c 01 70 fe f4 01",
     "30 92 64 08 00 16 92 3a 37 58 21 4a 1c 00 00 00"},
    // Digital silence: CRC word with the flags bit, the flags, and an empty
    // range-coded stretch. CRC-32 of 4 zero bytes is 2144df1c, of 2 is 41d912ff.
    {"stereo_silence", 2, 2000, "00 00 00 00", "90 a2 6f 8e 00 00 00 07 00 01 00 00 00"},
    {"mono_silence", 1, 4000, "00 00", "a0 ec 89 7f 00 00 00 01 00 01 00 00 00"},
};

TEST(FrameGolden, CompleteFramesMatchByteForByte) {
    for (const FrameVector& vector : kFrames) {
        SCOPED_TRACE(vector.name);
        const std::vector<uint8_t> expected = Hex(vector.frame);
        const std::vector<uint8_t> stream =
            EncodeFirstFrame(PcmFormat(vector.channels, 16), vector.level, Hex(vector.pcm));
        ASSERT_GE(stream.size(), expected.size());
        EXPECT_EQ(expected, std::vector<uint8_t>(stream.begin(), stream.begin() + expected.size()));
        // The final write-out pads with zero bits only.
        for (size_t i = expected.size(); i < stream.size(); ++i) EXPECT_EQ(0, stream[i]) << i;
    }
}

}  // namespace
