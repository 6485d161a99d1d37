// Decompressor over files written by the real compressor: whole-file and
// chunked decoding across frame boundaries, seeks, ranges and answers.

#include <cstring>
#include <random>

#include "codec/bits/unbit_array.h"
#include "codec/predictor/predictor_decompress_3930.h"
#include "codec/prepare.h"
#include "container/compressed_format.h"
#include "container/orq_decompressor.h"
#include "decompress_fixture.h"
#include "support/memory_io.h"
#include "wav/wave_header.h"

namespace {

using namespace decompress_test;

// One audio shape and how it is read back. The sample data holds blocks times channels samples,
// and chunk is the request size handed to DecodeAll, so a row ties a file length to a way of
// slicing it.
struct RoundTripCase {
    int32_t channels;
    int32_t bits;
    int32_t level;
    int32_t blocks;
    int32_t chunk;
};

TEST(Decompress, RestoresFilesAcrossFramesInAnyChunking) {
    const RoundTripCase cases[] = {
        // Two full frames and a short third; requests that straddle frames.
        {2, 16, 1000, 2 * kFrameBlocks + 1000, 9216},
        {1, 8, 2000, kFrameBlocks + 77, 100003},
        {2, 24, 2000, kFrameBlocks + 5, 7777},
        // Exactly one full frame: its CRC is checked at the end.
        {1, 16, 1000, kFrameBlocks, kFrameBlocks},
        // Short single frames at the heavy levels.
        {2, 16, 3000, 20000, 4096},
        {1, 24, 4000, 12000, 1},
        {2, 8, 5000, 6000, 999},
        {2, 24, 6000, 5000, 5000},
    };
    // Raised before use, so the first case runs with 4712. Each case gets different samples, and
    // the trace prints the seed so that a failing case can be rebuilt alone.
    uint32_t seed = 4711;
    for (const RoundTripCase& c : cases) {
        ++seed;
        SCOPED_TRACE(testing::Message() << c.channels << "ch " << c.bits << "-bit level "
                                        << c.level << " blocks " << c.blocks << " seed " << seed);
        const WaveFormat format = PcmFormat(c.channels, c.bits);
        const std::vector<uint8_t> pcm = MakePcm(format, c.blocks, seed);
        TempFile file;
        Compress(file, format, c.level, pcm);
        std::unique_ptr<CORQDecompress> decompressor = Open(file.Name());
        ASSERT_TRUE(decompressor);
        EXPECT_EQ(c.blocks, decompressor->GetInfo(DECODE_RANGE_BLOCKS));
        std::vector<int32_t> results;
        EXPECT_TRUE(pcm == DecodeAll(*decompressor, c.chunk, &results));
        // Equal bytes are not enough: a CRC mismatch shows up as -1 in the results, so the status
        // codes must be zero too.
        for (int32_t result : results) EXPECT_EQ(0, result);
        // After the last block the position equals the block count, one past the last valid index.
        EXPECT_EQ(c.blocks, decompressor->GetInfo(DECODE_POSITION_BLOCKS));
    }
}

TEST(Decompress, SilentAndPseudoStereoFramesDecodeAndAreChecked) {
    // Stereo at 16 bits makes 4 bytes per block, so kFrameBlocks * 4 zero bytes fill exactly one
    // frame and the next samples start frame 1.
    const WaveFormat format = PcmFormat(2, 16);
    // Frame 0 silent, frame 1 with equal channels, frame 2 short normal.
    std::vector<uint8_t> pcm(static_cast<size_t>(kFrameBlocks) * 4, 0);
    // The tone is mono with one sample per frame block. Writing each sample to both channels
    // yields kFrameBlocks stereo blocks, which keeps the 300-block tail aligned to the start of
    // frame 2.
    const std::vector<uint8_t> tone = MakePcm(PcmFormat(1, 16), kFrameBlocks, 3);
    for (size_t i = 0; i < tone.size(); i += 2) {
        for (int copy = 0; copy < 2; ++copy) pcm.insert(pcm.end(), &tone[i], &tone[i + 2]);
    }
    const std::vector<uint8_t> tail = MakePcm(format, 300, 4);
    pcm.insert(pcm.end(), tail.begin(), tail.end());
    TempFile file;
    Compress(file, format, 2000, pcm);
    // The silent frame is 13 bytes.
    std::unique_ptr<CORQDecompress> decompressor = Open(file.Name());
    ASSERT_TRUE(decompressor);
    // A frame this small proves that the encoder took its special path for silence. Without this
    // check the round trip could pass on ordinary coded zeros.
    EXPECT_EQ(13, decompressor->GetInfo(INFO_FRAME_BYTES, 0));
    std::vector<int32_t> results;
    EXPECT_TRUE(pcm == DecodeAll(*decompressor, 65536, &results));
    for (int32_t result : results) EXPECT_EQ(0, result);

    // Damage to the silent frame's CRC word is found after its last block.
    std::vector<uint8_t> bytes = file.Read();
    // The frame's position has to be asked for while the decompressor is still open. The
    // decompressor is then released before the file is rewritten, and a new one reads the changed
    // bytes.
    const int32_t first = static_cast<int32_t>(decompressor->GetInfo(INFO_SEEK_BYTE, 0));
    decompressor.reset();
    // One flipped bit in the stored CRC leaves the audio itself intact, so the mismatch can come
    // to light only through the check.
    bytes[FileOffset(first + 3, first)] ^= 0x10;
    file.Write(bytes);
    decompressor = Open(file.Name());
    ASSERT_TRUE(decompressor);
    std::vector<uint8_t> buffer(static_cast<size_t>(kFrameBlocks) * 4);
    int32_t delivered = 0;
    // One block short of the frame's end the CRC is still incomplete, so this call succeeds. The
    // next single block completes it and returns -1.
    EXPECT_EQ(0, decompressor->GetData(buffer.data(), kFrameBlocks - 1, &delivered));
    EXPECT_EQ(-1, decompressor->GetData(buffer.data(), 1, &delivered));
    // The failure does not stick: the following request succeeds and delivers frame 1 from its
    // first block, which the comparison at offset kFrameBlocks * 4 confirms.
    EXPECT_EQ(0, decompressor->GetData(buffer.data(), kFrameBlocks, &delivered));
    EXPECT_EQ(0, std::memcmp(buffer.data(), &pcm[static_cast<size_t>(kFrameBlocks) * 4],
                             buffer.size()));
}

TEST(Decompress, SeeksLandOnTheRightBlock) {
    const WaveFormat format = PcmFormat(2, 16);
    const int32_t blocks = kFrameBlocks + 20000;
    const std::vector<uint8_t> pcm = MakePcm(format, blocks, 99);
    TempFile file;
    Compress(file, format, 1000, pcm);
    std::unique_ptr<CORQDecompress> decompressor = Open(file.Name());
    ASSERT_TRUE(decompressor);

    // expected_block is the offset clamped to 0 through blocks - 1, so blocks + 50 lands on the
    // last block and -20 on the first.
    struct SeekCase {
        int32_t offset;
        int32_t expected_block;
    };
    const SeekCase seeks[] = {
        {kFrameBlocks + 5088, kFrameBlocks + 5088}, {0, 0}, {kFrameBlocks - 1, kFrameBlocks - 1},
        {kFrameBlocks, kFrameBlocks}, {123457, 123457}, {blocks + 50, blocks - 1},
        {-20, 0}, {blocks - 1, blocks - 1},
    };
    std::vector<uint8_t> buffer(64 * 4);
    // The same decompressor serves all the seeks, so a seek starts from wherever the previous read
    // ended, and the rows jump both forwards and backwards.
    for (const SeekCase& s : seeks) {
        SCOPED_TRACE(s.offset);
        ASSERT_EQ(0, decompressor->Seek(s.offset));
        EXPECT_EQ(s.expected_block, decompressor->GetInfo(DECODE_POSITION_BLOCKS));
        int32_t delivered = 0;
        EXPECT_EQ(0, decompressor->GetData(buffer.data(), 64, &delivered));
        // Fewer than 64 blocks may remain: a seek to blocks - 1 delivers 1. From kFrameBlocks - 1
        // the read takes 1 block from the first frame and 63 from the second.
        const int32_t expected_count = std::min(64, blocks - s.expected_block);
        ASSERT_EQ(expected_count, delivered);
        EXPECT_EQ(0, std::memcmp(buffer.data(), &pcm[static_cast<size_t>(s.expected_block) * 4],
                                 static_cast<size_t>(delivered) * 4));
    }
}

TEST(Decompress, RangesDeliverOnlyTheirBlocksWithACanonicalHeader) {
    const WaveFormat format = PcmFormat(2, 16);
    const int32_t blocks = kFrameBlocks + 9000;
    const std::vector<uint8_t> pcm = MakePcm(format, blocks, 5);
    TempFile file;
    // A stored header of unusual length shows which answers are the file's.
    Compress(file, format, 1000, pcm, std::vector<uint8_t>(46, 'h'));

    // The start is inclusive and the finish exclusive, so these bounds give blocks 300000 to
    // 300009, ten in all.
    std::unique_ptr<CORQDecompress> range = Open(file.Name(), 300000, 300010);
    ASSERT_TRUE(range);
    EXPECT_EQ(10, range->GetInfo(DECODE_RANGE_BLOCKS));
    EXPECT_EQ(0, range->GetInfo(DECODE_RANGE_MS));
    // A range answers with a 44-byte header built for it, not with the 46 stored bytes, and it has
    // no trailer.
    EXPECT_EQ(44, range->GetInfo(INFO_WAV_HEADER_BYTES));
    EXPECT_EQ(0, range->GetInfo(INFO_WAV_TRAILER_BYTES));
    EXPECT_EQ(0, range->GetInfo(INFO_WAV_TRAILER_DATA, 0, 0));
    WaveHeader header;
    // The header is copied whole or refused: a buffer one byte short gets -1.
    EXPECT_EQ(-1, range->GetInfo(INFO_WAV_HEADER_DATA, reinterpret_cast<InfoValue>(&header), 43));
    ASSERT_EQ(0, range->GetInfo(INFO_WAV_HEADER_DATA, reinterpret_cast<InfoValue>(&header), 44));
    EXPECT_EQ(0, std::memcmp(header.cRIFFHeader, "RIFF", 4));
    // Ten blocks of 4 bytes are 40 data bytes. The RIFF size leaves out its own 8-byte tag and
    // length, so it is 40 + 44 - 8 = 76.
    EXPECT_EQ(40u + 36u, header.nRIFFBytes);
    EXPECT_EQ(40u, header.nDataBytes);
    EXPECT_EQ(4, header.nBlockAlign);

    std::vector<uint8_t> buffer(100 * 4);
    int32_t delivered = 0;
    EXPECT_EQ(0, range->GetData(buffer.data(), 100, &delivered));
    ASSERT_EQ(10, delivered);
    EXPECT_EQ(0, std::memcmp(buffer.data(), &pcm[300000 * 4], 40));
    // Positions are relative to the start of the range: 10 here, not 300010. Reading on at the end
    // is no error and returns 0 with nothing delivered.
    EXPECT_EQ(10, range->GetInfo(DECODE_POSITION_BLOCKS));
    EXPECT_EQ(0, range->GetData(buffer.data(), 100, &delivered));
    EXPECT_EQ(0, delivered);
    // Seeks stay inside the range.
    ASSERT_EQ(0, range->Seek(500));
    // The seek target is relative as well and is clamped to the last block of the range, 9, which
    // is block 300009 of the file.
    EXPECT_EQ(9, range->GetInfo(DECODE_POSITION_BLOCKS));
    EXPECT_EQ(0, range->GetData(buffer.data(), 100, &delivered));
    ASSERT_EQ(1, delivered);
    EXPECT_EQ(0, std::memcmp(buffer.data(), &pcm[300009 * 4], 4));

    // Bounds past the end are pulled in; an empty range delivers nothing.
    struct Bounds {
        // A finish of -1 means the end of the file. ranged says whether the clamped bounds leave
        // out part of the file: {0, blocks + 10} becomes the whole file and keeps its stored
        // header, while {2000, 1000} is an empty range.
        int32_t start, finish, expected_blocks;
        bool ranged;
    };
    const Bounds bounds[] = {
        {-5, -1, blocks, false}, {0, blocks + 10, blocks, false}, {blocks + 3, -1, 0, true},
        {1000, 1000, 0, true},   {-1, 50, 50, true},         {2000, 1000, 0, true},
    };
    for (const Bounds& b : bounds) {
        SCOPED_TRACE(testing::Message() << b.start << ".." << b.finish);
        std::unique_ptr<CORQDecompress> d = Open(file.Name(), b.start, b.finish);
        ASSERT_TRUE(d);
        EXPECT_EQ(b.expected_blocks, d->GetInfo(DECODE_RANGE_BLOCKS));
        EXPECT_EQ(b.ranged ? 44 : 46, d->GetInfo(INFO_WAV_HEADER_BYTES));
        const std::vector<uint8_t> out = DecodeAll(*d, 40000);
        ASSERT_EQ(static_cast<size_t>(b.expected_blocks) * 4, out.size());
        const size_t from = static_cast<size_t>(b.start < 0 ? 0 : b.start) * 4;
        // For an empty result the start may lie past the end of pcm, as with blocks + 3, so no
        // pointer may be formed from it.
        if (!out.empty()) {
            EXPECT_EQ(0, std::memcmp(out.data(), pcm.data() + from, out.size()));
        }
    }
}

TEST(Decompress, AnswersPositionTimeAndBitrate) {
    const WaveFormat format = PcmFormat(1, 16, 44100);
    const int32_t blocks = kFrameBlocks + 44100;
    const std::vector<uint8_t> pcm = MakePcm(format, blocks, 8);
    TempFile file;
    Compress(file, format, 1000, pcm);
    std::unique_ptr<CORQDecompress> d = Open(file.Name());
    ASSERT_TRUE(d);
    std::vector<uint8_t> buffer(44100 * 2);
    int32_t delivered = 0;
    ASSERT_EQ(0, d->GetData(buffer.data(), 44100, &delivered));
    // The format has 44100 blocks per second, so the read above moved the position by exactly 1000
    // ms. It also stayed inside frame 0, which is why the current frame's bitrate is compared with
    // that frame.
    EXPECT_EQ(1000, d->GetInfo(DECODE_POSITION_MS));
    EXPECT_EQ(blocks * 1000LL / 44100, d->GetInfo(DECODE_RANGE_MS));
    EXPECT_EQ(d->GetInfo(INFO_AVERAGE_BITRATE), d->GetInfo(DECODE_RANGE_BITRATE));
    EXPECT_EQ(d->GetInfo(INFO_FRAME_BITRATE, 0), d->GetInfo(DECODE_FRAME_BITRATE));
    EXPECT_EQ(blocks, d->GetInfo(INFO_TOTAL_BLOCKS));
    EXPECT_EQ(-1, d->GetInfo(999));

    // A range of exactly the second frame's first second: its bitrate is that
    // frame's share, about the whole file's.
    const int32_t bytes1 = static_cast<int32_t>(d->GetInfo(INFO_FRAME_BYTES, 1));
    std::unique_ptr<CORQDecompress> second = Open(file.Name(), kFrameBlocks, blocks);
    ASSERT_TRUE(second);
    // Bytes times 8 over milliseconds gives kilobits per second. The second frame lasts exactly
    // 1000 ms, so 60000 bytes would give 480.
    EXPECT_EQ(static_cast<int32_t>(bytes1 * 8LL / 1000), second->GetInfo(DECODE_RANGE_BITRATE));
    // Half of the first frame: half its bytes over half its time.
    const int32_t bytes0 = static_cast<int32_t>(d->GetInfo(INFO_FRAME_BYTES, 0));
    std::unique_ptr<CORQDecompress> half = Open(file.Name(), kFrameBlocks / 2, kFrameBlocks);
    ASSERT_TRUE(half);
    const int64_t ms = (kFrameBlocks / 2) * 1000LL / 44100;
    // The order of the integer steps matters: the halved byte count drops an odd byte before it is
    // multiplied, and ms has already lost its fraction. 100001 bytes count as 50000, or 400000
    // bits.
    EXPECT_EQ(static_cast<int32_t>(bytes0 / 2 * 8LL / ms), half->GetInfo(DECODE_RANGE_BITRATE));
}

// Patches the version of a finished file (offset 4, little-endian).
void SetVersion(const TempFile& file, uint16_t version) {
    std::vector<uint8_t> bytes = file.Read();
    // Low byte first: 3940 is 0x0F64, stored as 0x64, 0x0F. The coded frames stay as the current
    // encoder wrote them.
    bytes[4] = static_cast<uint8_t>(version);
    bytes[5] = static_cast<uint8_t>(version >> 8);
    file.Write(bytes);
}

TEST(Decompress, RefusesVersionsBefore3930) {
    const WaveFormat format = PcmFormat(2, 16);
    TempFile file;
    Compress(file, format, 1000, MakePcm(format, 100, 1));
    SetVersion(file, 3929);
    int32_t error = 0;
    CORQInfo* info = new CORQInfo(&error, file.Name());
    // Reading the file information still succeeds for 3929; the refusal comes from the
    // decompressor's constructor.
    ASSERT_EQ(0, error);
    CORQDecompress decompressor(&error, info);
    EXPECT_EQ(-1, error);
    int32_t null_error = 0;
    // Missing file information is reported through the error code in the same way.
    CORQDecompress without_info(&null_error, nullptr);
    EXPECT_EQ(-1, null_error);
}

// Files of 3930-3949 carry X before Y, no cross values, and the older
// predictor. The residual sequence of a current frame decoded that way
// must give exactly the older predictor's output of that sequence.
TEST(Decompress, OlderVersionsUseTheOlderPredictorAndChannelOrder) {
    const struct {
        int32_t channels, bits;
    } formats[] = {{2, 24}, {1, 16}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.channels);
        const WaveFormat format = PcmFormat(f.channels, f.bits);
        // Short enough for a single frame under both the current and the older frame length, so
        // changing the version moves no frame boundary.
        const int32_t blocks = 3000;
        TempFile file;
        Compress(file, format, 2000, MakePcm(format, blocks, 21));

        // The raw residuals, in stream order.
        std::vector<int32_t> residuals(static_cast<size_t>(blocks) * f.channels);
        {
            std::unique_ptr<CORQDecompress> current = Open(file.Name());
            ASSERT_TRUE(current);
            const int32_t first = static_cast<int32_t>(current->GetInfo(INFO_SEEK_BYTE, 0));
            const std::vector<uint8_t> bytes = file.Read();
            CMemoryIO memory(bytes);
            CUnBitArray reader;
            // The reader is given 3940, the version the file is stamped with further down, so that
            // it reads the bits as the decompressor will.
            ASSERT_EQ(0, reader.Init(&memory, CUnBitArray::DEFAULT_BUFFER_BYTES, 3940));
            ASSERT_EQ(0, reader.SeekAndFill(first, 0));
            // Reading the frame's leading word also moves the reader past it, which must happen
            // before range decoding begins. Its top bit must be clear for the residuals to be read
            // directly here.
            EXPECT_EQ(0u, reader.DecodeRaw(0) >> 31);
            ResidualState states[2];
            reader.ResetState(states[0]);
            reader.ResetState(states[1]);
            reader.BeginRangeDecoding();
            for (size_t i = 0; i < residuals.size(); ++i) {
                // Residuals of the two channels alternate, and each channel adapts its own state:
                // even indexes use state 0 and odd ones state 1. Mono stays on state 0.
                residuals[i] = reader.DecodeResidual(states[i % f.channels]);
            }
        }
        std::vector<uint8_t> expected(static_cast<size_t>(blocks) * format.nBlockAlign);
        {
            CPredictorDecompressNormal3930to3950 px(2000);
            CPredictorDecompressNormal3930to3950 py(2000);
            CPrepare prepare;
            uint32_t crc = 0xFFFFFFFFu;
            for (int32_t i = 0; i < blocks; ++i) {
                // The first residual of a block goes to X and the second to Y. Both calls pass the
                // same fixed 77, so neither channel's prediction receives anything from the other.
                const int32_t x = px.DecompressValue(residuals[static_cast<size_t>(i) * f.channels], 77);
                const int32_t y = f.channels == 2 ? py.DecompressValue(residuals[2 * i + 1], 77) : 0;
                prepare.Unprepare(x, y, &format, &expected[static_cast<size_t>(i) * format.nBlockAlign],
                                  &crc);
            }
        }
        // The version is changed only after the residuals have been taken and the first
        // decompressor is closed.
        SetVersion(file, 3940);
        std::unique_ptr<CORQDecompress> old = Open(file.Name());
        ASSERT_TRUE(old);
        // Only the two version bytes were changed, so the shorter frame length follows from the
        // version.
        EXPECT_EQ(73728, old->GetInfo(INFO_BLOCKS_PER_FRAME));
        EXPECT_TRUE(expected == DecodeAll(*old, 1234));
    }
}

}  // namespace
