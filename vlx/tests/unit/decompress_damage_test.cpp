// Decompressor on damaged and lying files: a bad frame reports -1 and
// delivers silence, the next frame decodes, and nothing crashes or hangs.

#include <cstring>
#include <random>

#include "container/compressed_format.h"
#include "container/orq_decompressor.h"
#include "decompress_fixture.h"
#include "io/error_codes.h"
#include "operations/whole_file_operations.h"

namespace {

using namespace decompress_test;

size_t Bytes(int32_t blocks, const WaveFormat& format) {
    return static_cast<size_t>(blocks) * format.nBlockAlign;
}

TEST(DecompressDamage, ADamagedFrameFailsOnceAndTheNextFrameDecodes) {
    // 24-bit values are never out of range, so the damage shows in the CRC
    // after the frame's last block; in 16-bit stereo it may show earlier as
    // an impossible sample. Either way the frame reports once.
    const struct {
        int32_t bits;
        bool found_by_crc;
    } cases[] = {{24, true}, {16, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        const WaveFormat format = PcmFormat(2, c.bits);
        const int32_t blocks = 2 * kFrameBlocks + 1000;
        const std::vector<uint8_t> pcm = MakePcm(format, blocks, 77);
        TempFile file;
        Compress(file, format, 1000, pcm);
        int32_t seek0 = 0;
        int32_t seek1 = 0;
        {
            std::unique_ptr<CORQDecompress> d = Open(file.Name());
            ASSERT_TRUE(d);
            seek0 = static_cast<int32_t>(d->GetInfo(INFO_SEEK_BYTE, 0));
            seek1 = static_cast<int32_t>(d->GetInfo(INFO_SEEK_BYTE, 1));
        }
        std::vector<uint8_t> bytes = file.Read();
        bytes[static_cast<size_t>(seek0 + (seek1 - seek0) / 2)] ^= 0x5A;
        file.Write(bytes);

        std::unique_ptr<CORQDecompress> d = Open(file.Name());
        ASSERT_TRUE(d);
        std::vector<uint8_t> buffer(Bytes(kFrameBlocks, format));
        int32_t delivered = 0;
        const int32_t before_end = d->GetData(buffer.data(), kFrameBlocks - 10, &delivered);
        EXPECT_EQ(kFrameBlocks - 10, delivered);
        // The request that completes frame 0 still delivers every block, the
        // first of frame 1 included.
        const int32_t at_end = d->GetData(buffer.data(), 20, &delivered);
        EXPECT_EQ(20, delivered);
        if (c.found_by_crc) {
            EXPECT_EQ(0, before_end);
            EXPECT_EQ(-1, at_end);
        } else {
            EXPECT_EQ(1, (before_end == -1) + (at_end == -1));
        }
        EXPECT_EQ(0, std::memcmp(&buffer[Bytes(10, format)], &pcm[Bytes(kFrameBlocks, format)],
                                 Bytes(10, format)));
        std::vector<int32_t> results;
        const std::vector<uint8_t> rest = DecodeAll(*d, 50000, &results);
        for (int32_t result : results) EXPECT_EQ(0, result);
        EXPECT_TRUE(std::vector<uint8_t>(pcm.begin() + Bytes(kFrameBlocks + 10, format),
                                         pcm.end()) == rest);

        // The whole-file check turns the failure into "invalid checksum".
        int32_t percent = 0;
        int32_t kill = 0;
        EXPECT_EQ(ERROR_INVALID_CHECKSUM, VerifyFile(file.Name(), &percent, nullptr, &kill));
    }
}

// A 24-bit frame relabelled as 16-bit decodes to values no 16-bit stereo
// block can hold: the frame turns to silence from that block, the request
// reports -1, and the next frame decodes normally.
TEST(DecompressDamage, ImpossibleSamplesSilenceTheRestOfTheFrame) {
    const WaveFormat wide = PcmFormat(2, 24);
    const int32_t loud_from = 1000;
    const int32_t blocks = kFrameBlocks + 500;
    const std::vector<uint8_t> pcm = MakePcm(wide, blocks, 3, loud_from);
    // Frame 1 is quiet again.
    std::vector<uint8_t> quiet = MakePcm(wide, 500, 4, 500);
    std::vector<uint8_t> input(pcm.begin(), pcm.begin() + Bytes(kFrameBlocks, wide));
    input.insert(input.end(), quiet.begin(), quiet.end());
    TempFile file;
    Compress(file, wide, 1000, input);
    std::vector<uint8_t> bytes = file.Read();
    bytes[8] = static_cast<uint8_t>(bytes[8] & ~FORMAT_FLAG_24_BIT);
    file.Write(bytes);

    const WaveFormat narrow = PcmFormat(2, 16);
    auto narrowed = [&](const std::vector<uint8_t>& source, int32_t from, int32_t count) {
        std::vector<uint8_t> out;
        for (int32_t i = from; i < from + count; ++i) {
            for (int c = 0; c < 2; ++c) {
                const size_t at = static_cast<size_t>(i) * 6 + 3 * c;
                out.push_back(source[at]);
                out.push_back(source[at + 1]);
            }
        }
        return out;
    };

    std::unique_ptr<CORQDecompress> d = Open(file.Name());
    ASSERT_TRUE(d);
    std::vector<uint8_t> buffer(Bytes(kFrameBlocks, narrow), 0xEE);
    int32_t delivered = 0;
    EXPECT_EQ(-1, d->GetData(buffer.data(), 2000, &delivered));
    EXPECT_EQ(2000, delivered);
    EXPECT_TRUE(narrowed(input, 0, loud_from) ==
                std::vector<uint8_t>(buffer.begin(), buffer.begin() + Bytes(loud_from, narrow)));
    for (size_t i = Bytes(loud_from, narrow); i < Bytes(2000, narrow); ++i) {
        ASSERT_EQ(0, buffer[i]) << i;
    }
    // Later requests of the same frame are silence without a new report.
    EXPECT_EQ(0, d->GetData(buffer.data(), kFrameBlocks - 2000, &delivered));
    for (size_t i = 0; i < Bytes(delivered, narrow); ++i) ASSERT_EQ(0, buffer[i]) << i;
    // The last frame decodes to the right values, but they are not the bytes
    // its CRC was made of: completing it reports once.
    std::vector<int32_t> results;
    EXPECT_TRUE(narrowed(quiet, 0, 500) == DecodeAll(*d, 300, &results));
    ASSERT_EQ(3u, results.size());
    EXPECT_EQ(0, results[0]);
    EXPECT_EQ(-1, results[1]);
    EXPECT_EQ(0, results[2]);

    // A range that starts after the damage: the seek runs into it, and the
    // first request reports it.
    std::unique_ptr<CORQDecompress> range = Open(file.Name(), 1500, -1);
    ASSERT_TRUE(range);
    EXPECT_EQ(-1, range->GetData(buffer.data(), 10, &delivered));
    EXPECT_EQ(10, delivered);
    for (size_t i = 0; i < Bytes(10, narrow); ++i) ASSERT_EQ(0, buffer[i]) << i;
    EXPECT_EQ(0, range->GetData(buffer.data(), 10, &delivered));
}

// Seeded mutations of a small multi-frame file: flipped bytes, truncation,
// garbage frames and lying seek entries or header counts. Whatever the
// container accepts must decode to exactly the announced number of blocks
// without a crash, a hang or an access outside a buffer (the sanitizer
// build checks the last).
TEST(DecompressDamage, HostileFilesNeverBreakTheDecoder) {
    const WaveFormat format = PcmFormat(1, 8);
    const int32_t blocks = kFrameBlocks + 3000;
    TempFile clean;
    Compress(clean, format, 1000, MakePcm(format, blocks, 1234));
    const std::vector<uint8_t> original = clean.Read();
    int32_t seek0 = 0;
    {
        std::unique_ptr<CORQDecompress> d = Open(clean.Name());
        ASSERT_TRUE(d);
        seek0 = static_cast<int32_t>(d->GetInfo(INFO_SEEK_BYTE, 0));
    }
    const uint32_t seed = 90210;
    std::mt19937 random(seed);
    TempFile file;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round);
        std::vector<uint8_t> bytes = original;
        auto pick = [&](size_t from, size_t to) {
            return std::uniform_int_distribution<size_t>(from, to - 1)(random);
        };
        switch (round % 6) {
        case 0:  // a few flipped bytes in the frames
            for (int i = 0; i < 1 + round; ++i) bytes[pick(seek0, bytes.size())] ^= 1u << (i % 8);
            break;
        case 1:  // cut anywhere in the frames
            bytes.resize(pick(seek0, bytes.size()));
            break;
        case 2:  // garbage from a point on
            for (size_t i = pick(seek0, bytes.size()); i < bytes.size(); ++i) {
                bytes[i] = static_cast<uint8_t>(random());
            }
            break;
        case 3:  // seek entry of frame 1 anywhere in the file
            PutUInt32LE(&bytes[40 + 4], static_cast<uint32_t>(pick(0, bytes.size() + 64)));
            break;
        case 4:  // final frame longer than its data, or empty
            PutUInt32LE(&bytes[28], round % 12 == 4 ? 0u : kFrameBlocks);
            break;
        case 5:  // flags word on every frame: the CRC words' top bits
            bytes[static_cast<size_t>(seek0) + 3] ^= 0x80;
            bytes[pick(seek0 + 16, bytes.size())] = 0xFF;
            break;
        }
        file.Write(bytes);
        int32_t error = -1;
        CORQInfo* info = new CORQInfo(&error, file.Name());
        if (error != 0) {
            delete info;
            continue;  // refused by the container: nothing to decode
        }
        CORQDecompress d(&error, info);
        ASSERT_EQ(0, error);
        const int32_t total = static_cast<int32_t>(d.GetInfo(DECODE_RANGE_BLOCKS));
        const std::vector<uint8_t> out = DecodeAll(d, 70001);
        EXPECT_EQ(static_cast<size_t>(total), out.size());
        for (int32_t offset : {total / 2, total - 1, 0, 7}) {
            const int32_t result = d.Seek(offset);
            EXPECT_TRUE(result == 0 || result == -1 || result == ERROR_IO_READ) << result;
            int32_t delivered = 0;
            std::vector<uint8_t> buffer(100);
            d.GetData(buffer.data(), 100, &delivered);
            EXPECT_LE(delivered, 100);
        }
    }
}

}  // namespace
