// Frame encoder: layout, special frames, errors, and twin decoding of its
// frames through the bit reader and the decompression predictors.

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "codec/bits/unbit_array.h"
#include "codec/compress_core.h"
#include "codec/predictor/predictor_decompress_3950.h"
#include "codec/prepare.h"
#include "io/error_codes.h"
#include "support/memory_io.h"
#include "support/pcm_format.h"

namespace {

// Builds PCM in memory, runs it through CCompressCore and decodes the resulting bits with
// CUnBitArray and the decompression predictors, which holds encoder and decoder to one frame
// layout. MakePcm produces repeatable audio through PutSample, which stores 8-bit samples with an
// offset of 128 and wider ones as little-endian two's complement. DecodeFrame reads one frame and
// leaves the reader at the next, so several frames can share one stream. EncodeShape reads just
// the size and the leading words, for the checks on special frames. The tests call WriteOut(true)
// on the encoder's bit array before they read the file back.
void PutSample(std::vector<uint8_t>& pcm, int32_t value, int bits) {
    if (bits == 8) {
        pcm.push_back(static_cast<uint8_t>(value + 128));
        return;
    }
    for (int byte = 0; byte < bits / 8; ++byte) {
        pcm.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * byte)));
    }
}

// Kinds of audio: tonal music-like content, full-scale noise, values
// pinned at both extremes, equal channels, one silent channel.
enum class Content { MUSIC, NOISE, EXTREMES, EQUAL_CHANNELS, RIGHT_SILENT };

// Both channels are drawn from the generator for each block, even for mono, which then drops the
// right one. With the same seed, bit depth and content, a mono and a stereo call therefore share
// their left channel.
std::vector<uint8_t> MakePcm(const WaveFormat& format, int32_t blocks, Content content,
                             uint32_t seed) {
    std::mt19937 random(seed);
    const int bits = format.wBitsPerSample;
    // At 16 bits this gives 32767 and -32768, so both ends of the uneven two's complement range
    // are reached.
    const int32_t max = (1 << (bits - 1)) - 1;
    const int32_t min = -max - 1;
    std::uniform_int_distribution<int32_t> full(min, max);
    // Noise of 1/64 of full scale: -511 to 511 at 16 bits, but just -1 to 1 at 8 bits, where 127 /
    // 64 is 1.
    std::uniform_int_distribution<int32_t> small(-max / 64, max / 64);
    std::vector<uint8_t> pcm;
    double phase = 0.0;
    for (int32_t i = 0; i < blocks; ++i) {
        // The step grows with i, so the tone sweeps slowly upward instead of repeating one period.
        phase += 0.031 + 0.00001 * i;
        int32_t left = 0;
        int32_t right = 0;
        switch (content) {
        case Content::MUSIC:
        case Content::EQUAL_CHANNELS:
        case Content::RIGHT_SILENT: {
            const double wave = 0.6 * std::sin(phase) + 0.2 * std::sin(3.7 * phase);
            left = static_cast<int32_t>(wave * max) + small(random);
            right = static_cast<int32_t>(0.8 * wave * max) - small(random);
            if (left > max) left = max;
            if (left < min) left = min;
            if (right > max) right = max;
            if (right < min) right = min;
            // These overrides come after the clamps. Without them right keeps its 0.8 gain and its
            // own noise, and the frame would not earn the special flag the tests expect.
            if (content == Content::EQUAL_CHANNELS) right = left;
            if (content == Content::RIGHT_SILENT) right = 0;
            break;
        }
        case Content::NOISE:
            left = full(random);
            right = full(random);
            break;
        case Content::EXTREMES:
            left = (random() & 1) ? max : min;
            right = (random() & 1) ? max : min;
            break;
        }
        PutSample(pcm, left, bits);
        if (format.nChannels == 2) PutSample(pcm, right, bits);
    }
    return pcm;
}

// A frame read back by hand: raw words, then the residuals in the order
// and with the cross values the frame layout defines.
struct DecodedFrame {
    // The top bit says that a flags word follows; the low 31 bits hold the CRC shifted right by
    // one.
    uint32_t crc_word = 0;
    uint32_t flags = 0;
    std::vector<uint8_t> pcm;
    // Computed from the decoded PCM in full 32 bits, so it must be shifted before it is compared
    // with crc_word.
    uint32_t crc = 0;
};

// The reader must stand at the start of a frame, and format, level and blocks must match what the
// encoder was given, as they are not read from the frame. Predictors and residual states are new
// in each call because a frame is coded without history from the one before.
DecodedFrame DecodeFrame(CUnBitArray& reader, const WaveFormat& format, int32_t level,
                         int32_t blocks) {
    DecodedFrame frame;
    frame.crc_word = reader.DecodeRaw(0);
    if (frame.crc_word & 0x80000000u) frame.flags = reader.DecodeRaw(0);
    CPredictorDecompress3950toCurrent predictor_x(level);
    CPredictorDecompress3950toCurrent predictor_y(level);
    ResidualState state_x;
    ResidualState state_y;
    reader.ResetState(state_x);
    reader.ResetState(state_y);
    reader.BeginRangeDecoding();

    const bool stereo = format.nChannels == 2;
    // A stereo frame is silent when both low bits are set. With just one of them, and no
    // pseudo-stereo flag, residuals are still read for both channels in the last branch of the
    // loop.
    const bool silent = stereo ? (frame.flags & 3u) == 3u : (frame.flags & 1u) != 0;
    const bool single = !stereo || (frame.flags & SpecialPseudoStereo) != 0;
    CPrepare prepare;
    // The CRC starts from all ones and is inverted at the end, the usual CRC-32 convention.
    // Unprepare updates it for each block it writes, so it covers the restored bytes rather than
    // the residuals.
    uint32_t crc = 0xFFFFFFFFu;
    frame.pcm.resize(static_cast<size_t>(blocks) * format.nBlockAlign);
    int32_t last_x = 0;
    for (int32_t i = 0; i < blocks; ++i) {
        int32_t x = 0;
        int32_t y = 0;
        // Silence is tested first because a silent mono frame also satisfies `single`, and reading
        // a residual for it would consume bits that were not written.
        if (silent) {
            // Nothing coded: both channels are 0.
        } else if (single) {
            // y stays 0 here. For a pseudo-stereo frame Unprepare turns x and a zero y into two
            // equal channels.
            x = predictor_x.DecompressValue(reader.DecodeResidual(state_x), 0);
        } else {
            // The order is part of the format: the Y residual precedes the X residual. Y is
            // predicted with the X of the previous block and X with the Y of this block, so each
            // cross value is known when it is needed. Swapping the two would spoil this block and
            // those after it.
            const int32_t ry = reader.DecodeResidual(state_y);
            const int32_t rx = reader.DecodeResidual(state_x);
            y = predictor_y.DecompressValue(ry, last_x);
            x = predictor_x.DecompressValue(rx, y);
            last_x = x;
        }
        prepare.Unprepare(x, y, &format, &frame.pcm[static_cast<size_t>(i) * format.nBlockAlign],
                          &crc);
    }
    // This has to come before the next frame is touched: the twin test does not seek between
    // frames and relies on the reader standing at the next CRC word afterwards.
    reader.EndRangeDecoding();
    frame.crc = crc ^ 0xFFFFFFFFu;
    return frame;
}

struct TwinCase {
    uint16_t channels;
    uint16_t bits;
    Content content;
    // Compared just for frames of more than one block.
    uint32_t expected_flags;
};

// Several frames in one stream, decoded one after another without seeks:
// every frame must come back exactly and end where the next one starts.
TEST(FrameEncoder, TwinDecodingRestoresEveryLevelAndFormat) {
    const TwinCase cases[] = {
        {1, 8, Content::MUSIC, 0},          {2, 8, Content::MUSIC, 0},
        {1, 16, Content::MUSIC, 0},         {2, 16, Content::MUSIC, 0},
        {1, 24, Content::MUSIC, 0},         {2, 24, Content::MUSIC, 0},
        {2, 16, Content::NOISE, 0},         {2, 24, Content::NOISE, 0},
        {1, 24, Content::EXTREMES, 0},      {2, 16, Content::EXTREMES, 0},
        {2, 24, Content::EXTREMES, 0},      {2, 8, Content::EXTREMES, 0},
        {2, 16, Content::EQUAL_CHANNELS, SpecialPseudoStereo},
        {2, 16, Content::RIGHT_SILENT, SpecialSilentRight},
    };
    // The largest entry equals the block limit given to CCompressCore below, so a longer frame
    // here needs a higher limit there.
    const int32_t frame_blocks[] = {1, 700, 3000};
    uint32_t seed = 20261222;
    for (int32_t level = 1000; level <= 6000; level += 1000) {
        for (const TwinCase& c : cases) {
            // Six levels times 14 cases step the seed 84 times. The frames of a case lie 977
            // apart, which is more than 84, so no two frames of the test share a seed.
            ++seed;
            SCOPED_TRACE(testing::Message() << "level " << level << ", " << c.channels << "ch "
                                            << c.bits << "-bit, content "
                                            << static_cast<int>(c.content) << ", seed " << seed);
            const WaveFormat format = PcmFormat(c.channels, c.bits);
            CMemoryIO file;
            std::vector<std::vector<uint8_t>> inputs;
            {
                // The core is gone before decoding starts, so the reader depends on what WriteOut
                // put into the file.
                CCompressCore core(&file, &format, 3000, level);
                for (size_t f = 0; f < 3; ++f) {
                    inputs.push_back(MakePcm(format, frame_blocks[f], c.content, seed + 977u * f));
                    ASSERT_EQ(0, core.CompressFrame(inputs[f].data(),
                                                    static_cast<int32_t>(inputs[f].size())));
                }
                ASSERT_EQ(0, core.GetBitArray()->WriteOut(true));
            }
            CUnBitArray reader;
            ASSERT_EQ(0, reader.Init(&file, CUnBitArray::DEFAULT_BUFFER_BYTES, 3960));
            ASSERT_EQ(0, reader.SeekAndFill(0, 0));
            for (size_t f = 0; f < 3; ++f) {
                const DecodedFrame frame = DecodeFrame(reader, format, level, frame_blocks[f]);
                ASSERT_EQ(inputs[f], frame.pcm) << "frame " << f;
                // The stored word gives up the lowest CRC bit to make room for the flags marker: a
                // CRC of 0x80000001 is kept as 0x40000000.
                EXPECT_EQ(frame.crc >> 1, frame.crc_word & 0x7FFFFFFFu) << "frame " << f;
                // A single block can look special by chance: left and right of an EXTREMES block
                // agree about half of the time.
                if (frame_blocks[f] > 1) {
                    EXPECT_EQ(c.expected_flags, frame.flags) << "frame " << f;
                }
            }
        }
    }
}

// The encoder's own summary of each frame: its byte length and flags.
struct FrameShape {
    size_t bytes;
    uint32_t crc_word;
    uint32_t flags;
};

// The size comes from the encoder's bit index, taken before WriteOut, while the CRC word and flags
// are read back from the written file. The limit of 4096 blocks leaves room for the 4000 blocks
// the callers pass.
FrameShape EncodeShape(const WaveFormat& format, const std::vector<uint8_t>& pcm) {
    CMemoryIO file;
    CCompressCore core(&file, &format, 4096, 2000);
    EXPECT_EQ(0, core.CompressFrame(pcm.data(), static_cast<int32_t>(pcm.size())));
    FrameShape shape{core.GetBitArray()->GetBitIndex() / 8u, 0, 0};
    EXPECT_EQ(0, core.GetBitArray()->WriteOut(true));
    CUnBitArray reader;
    EXPECT_EQ(0, reader.Init(&file, CUnBitArray::DEFAULT_BUFFER_BYTES, 3960));
    EXPECT_EQ(0, reader.SeekAndFill(0, 0));
    shape.crc_word = reader.DecodeRaw(0);
    if (shape.crc_word & 0x80000000u) shape.flags = reader.DecodeRaw(0);
    return shape;
}

TEST(FrameEncoder, SpecialFramesSkipWhatTheFlagsMake) {
    // Silence of any length is 13 bytes for 16-bit input.
    const std::vector<uint8_t> silence(4000 * 4, 0);
    const FrameShape stereo = EncodeShape(PcmFormat(2, 16), silence);
    // The CRC and flags words take 8 of the 13 bytes. The other 5 do not grow with the number of
    // blocks, as no residual is coded.
    EXPECT_EQ(13u, stereo.bytes);
    EXPECT_EQ(7u, stereo.flags);
    const FrameShape mono = EncodeShape(PcmFormat(1, 16), std::vector<uint8_t>(4000 * 2, 0));
    EXPECT_EQ(13u, mono.bytes);
    EXPECT_EQ(1u, mono.flags);

    // 8-bit silence has no flags and codes every block.
    const std::vector<uint8_t> silence8(4000, 0x80);
    const FrameShape eight = EncodeShape(PcmFormat(1, 8), silence8);
    EXPECT_EQ(0u, eight.crc_word >> 31);
    // The bound is 4 + 500 = 504 bytes, more than one bit for each of the 4000 blocks, which a
    // frame without residuals would not reach.
    EXPECT_GT(eight.bytes, 4u + 4000u / 8u);

    // Equal channels code one residual per block: the frame is the size of
    // the mono frame of one channel plus the flags word.
    const WaveFormat stereo16 = PcmFormat(2, 16);
    const std::vector<uint8_t> equal = MakePcm(stereo16, 4000, Content::EQUAL_CHANNELS, 7);
    std::vector<uint8_t> left;
    // Keeps bytes 0 and 1 of each 4-byte block, which are the left sample.
    for (size_t i = 0; i < equal.size(); i += 4) left.insert(left.end(), &equal[i], &equal[i + 2]);
    const FrameShape pseudo = EncodeShape(stereo16, equal);
    const FrameShape single = EncodeShape(PcmFormat(1, 16), left);
    EXPECT_EQ(SpecialPseudoStereo, pseudo.flags);
    EXPECT_EQ(single.bytes + 4u, pseudo.bytes);
}

TEST(FrameEncoder, RefusesBadCallsAndReportsWriteErrors) {
    const WaveFormat format = PcmFormat(2, 16);
    CMemoryIO file;
    CCompressCore core(&file, &format, 100, 3000);
    const std::vector<uint8_t> pcm = MakePcm(format, 101, Content::NOISE, 11);
    EXPECT_EQ(ERROR_BAD_PARAMETER, core.CompressFrame(nullptr, 16));
    // The core was built for 100 blocks of 4 bytes. These 404 bytes hold 101, and the call is
    // refused rather than cut to the limit.
    EXPECT_EQ(ERROR_BAD_PARAMETER, core.CompressFrame(pcm.data(), 101 * 4));
    // A trailing partial block is not a block.
    EXPECT_EQ(0, core.CompressFrame(pcm.data(), 100 * 4 + 3));

    // Noise frames fill the 16 KiB window quickly; the first write fails.
    CMemoryIO failing;
    failing.FailWritesAfter(0);
    CCompressCore broken(&failing, &format, 20000, 1000);
    const std::vector<uint8_t> big = MakePcm(format, 20000, Content::NOISE, 12);
    // These are 80000 bytes of noise, which hardly compresses, so bits have to leave the window
    // while the frame is still being coded. The write error therefore surfaces in CompressFrame
    // and not at a later WriteOut.
    EXPECT_EQ(ERROR_IO_WRITE, broken.CompressFrame(big.data(), static_cast<int32_t>(big.size())));

    // The twin test covers 1000 to 6000 in steps of 1000; these three levels lie below, between
    // and above. A constructor has no return value, so the error code is thrown as an int32_t.
    for (int32_t level : {0, 2500, 7000}) {
        EXPECT_THROW(CCompressCore(&file, &format, 10, level), int32_t) << level;
    }
}

TEST(FrameEncoder, PeakLevelRisesAcrossFrames) {
    const WaveFormat format = PcmFormat(2, 16);
    CMemoryIO file;
    CCompressCore core(&file, &format, 10, 2000);
    EXPECT_EQ(0, core.GetPeakLevel());
    const uint8_t loud[] = {0x00, 0x80, 0xFF, 0x7F};  // -32768, 32767
    const uint8_t quiet[] = {0x10, 0x00, 0xF0, 0xFF};  // 16, -16
    ASSERT_EQ(0, core.CompressFrame(quiet, 4));
    EXPECT_EQ(16, core.GetPeakLevel());
    ASSERT_EQ(0, core.CompressFrame(loud, 4));
    // The quiet frame after the loud one shows that the peak is a maximum over all frames so far.
    // It is 32768, the magnitude of -32768, which does not fit a signed 16-bit value.
    ASSERT_EQ(0, core.CompressFrame(quiet, 4));
    EXPECT_EQ(32768, core.GetPeakLevel());
}

}  // namespace
