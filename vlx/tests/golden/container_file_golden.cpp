// Whole compressed files, byte for byte: the container around the known
// frames of the codec's vectors (first frame of a file: each group of four
// stream bytes stored in reverse order, the final word padded with zeros).

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container/orq_compressor.h"
#include "operations/whole_file_operations.h"
#include "support/memory_io.h"
#include "unit/container_test_files.h"
#include "wav/wave_format.h"

namespace {

using vlxtest::Bytes;

Bytes Hex(const std::string& text) {
    Bytes bytes;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            i++;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

class ContainerGolden : public vlxtest::ScratchDir {};

TEST_F(ContainerGolden, StereoFileWithStoredHeaderAndTrailer) {
    // 4 blocks of 16-bit stereo: 1000/-1000, 2000/0, -3000/500, 0/0; then "xyz".
    const Bytes pcm = Hex("e8 03 18 fc d0 07 00 00 48 f4 f4 01 00 00 00 00");
    const Bytes wav_header =
        Hex("52 49 46 46 37 00 00 00 57 41 56 45 66 6d 74 20 10 00 00 00 01 00 02 00"
            "44 ac 00 00 10 b1 02 00 04 00 10 00 64 61 74 61 10 00 00 00");
    Bytes wav = wav_header;
    wav.insert(wav.end(), pcm.begin(), pcm.end());
    wav.insert(wav.end(), {'x', 'y', 'z'});
    vlxtest::WriteFileBytes(Path("in.wav"), wav);
    int32_t percent = 0;
    int32_t kill = 0;
    ASSERT_EQ(0, CompressFile(Path("in.wav").c_str(), Path("out.orq").c_str(), 1000, &percent,
                              nullptr, &kill));

    Bytes expected = Hex(
        "56 4c 58 20 78 0f e8 03 16 00 02 00 44 ac 00 00"  // magic, 3960, 1000, flags 22, 2 ch, 44100
        "2c 00 00 00 03 00 00 00 01 00 00 00 04 00 00 00"  // H 44, trailer 3, 1 frame, 4 blocks
        "b8 0b 00 00 01 00 00 00");                         // peak 3000, 1 seek entry
    expected.insert(expected.end(), wav_header.begin(), wav_header.end());
    const Bytes tail = Hex(
        "58 00 00 00"                                       // frame 0 at 88
        "b0 c4 05 49 c0 90 f3 00 4c 23 1e 51 4a 4e 02 d5 53 2d e0 e7 00 e3 5c 9e 00 00 00 00"
        "78 79 7a");                                        // the WAV trailer
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(expected, vlxtest::ReadFileBytes(Path("out.orq")));
    EXPECT_EQ(96875, percent);  // (16 - 0.5) / 16 steps: the last update is a midpoint too

    ASSERT_EQ(0, DecompressFile(Path("out.orq").c_str(), Path("back.wav").c_str(), &percent,
                                nullptr, &kill));
    EXPECT_EQ(wav, vlxtest::ReadFileBytes(Path("back.wav")));
}

TEST_F(ContainerGolden, MonoFileWithoutStoredHeader) {
    // 16-bit mono 100, -200, 300, -400, 500 at level 2000, no WAV header stored.
    const Bytes pcm = Hex("64 00 38 ff 2c 01 70 fe f4 01");
    WaveFormat format{};
    FillWaveFormat(&format, 44100, 16, 1);
    CMemoryIO out;
    CORQCompress compressor;
    ASSERT_EQ(0, compressor.StartToIO(&out, &format, 10, 2000, nullptr, -1));
    ASSERT_EQ(0, compressor.AddData(pcm.data(), 10));
    ASSERT_EQ(0, compressor.Finish(nullptr, 0, 0));
    const Bytes expected = Hex(
        "56 4c 58 20 78 0f d0 07 36 00 01 00 44 ac 00 00"  // flags 22 + 32
        "00 00 00 00 00 00 00 00 01 00 00 00 05 00 00 00"
        "f4 01 00 00 01 00 00 00"                          // peak 500
        "2c 00 00 00"                                      // frame 0 at 44
        "08 64 92 30 3a 92 16 00 4a 21 58 37 00 00 00 1c 00 00 00 00");
    EXPECT_EQ(expected, out.Data());
}

}  // namespace
