// The last frame of a file is usually short; its CRC is checked all the same,
// so damage or a cut inside it is reported instead of delivering wrong audio.

#include <string>
#include <vector>

#include "decompress_fixture.h"
#include "io/error_codes.h"
#include "operations/whole_file_operations.h"

namespace {

using namespace decompress_test;

int32_t Verify(const TempFile& file) {
    int32_t percent = 0;
    int32_t kill = 0;
    return VerifyFile(file.Name(), &percent, nullptr, &kill);
}

int32_t Restore(const TempFile& file) {
    TempFile wav;
    int32_t percent = 0;
    int32_t kill = 0;
    return DecompressFile(file.Name(), wav.Name(), &percent, nullptr, &kill);
}

// First byte of the last frame, and the end of the file.
struct LastFrame {
    size_t start;
    size_t end;
};

LastFrame FindLastFrame(const TempFile& file) {
    std::unique_ptr<CORQDecompress> d = Open(file.Name());
    if (!d) return {0, 0};
    const InfoValue frames = d->GetInfo(INFO_TOTAL_FRAMES);
    return {static_cast<size_t>(d->GetInfo(INFO_SEEK_BYTE, frames - 1)), file.Read().size()};
}

TEST(DecompressLastFrame, DamageOrACutInTheLastFrameIsReported) {
    const struct {
        const char* name;
        int32_t channels;
        int32_t bits;
        int32_t blocks;
    } shapes[] = {
        {"single frame", 2, 16, 5000},
        {"short final frame", 1, 24, kFrameBlocks + 4000},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const WaveFormat format = PcmFormat(shape.channels, shape.bits);
        TempFile clean;
        Compress(clean, format, 2000, MakePcm(format, shape.blocks, 11));
        const std::vector<uint8_t> original = clean.Read();
        const LastFrame last = FindLastFrame(clean);
        ASSERT_LT(last.start + 64, last.end);
        const size_t middle = last.start + (last.end - last.start) / 2;

        TempFile file;
        std::vector<uint8_t> flipped = original;
        flipped[middle] ^= 0x21;
        file.Write(flipped);
        EXPECT_EQ(ERROR_INVALID_CHECKSUM, Verify(file));
        EXPECT_EQ(ERROR_INVALID_CHECKSUM, Restore(file));

        for (size_t cut : {middle, last.end - 8}) {
            SCOPED_TRACE(cut);
            file.Write(std::vector<uint8_t>(original.begin(), original.begin() + cut));
            EXPECT_EQ(ERROR_INVALID_CHECKSUM, Verify(file));
            EXPECT_EQ(ERROR_INVALID_CHECKSUM, Restore(file));
        }
    }
}

// A range that ends inside the damaged last frame cannot complete its CRC and
// stays unchecked; one that runs to the end of the file is checked, wherever
// it starts. 24-bit values are never impossible, so only the CRC finds damage.
TEST(DecompressLastFrame, OnlyRangesThatReachTheEndCheckTheLastFrame) {
    const WaveFormat format = PcmFormat(2, 24);
    const int32_t blocks = kFrameBlocks + 4000;
    TempFile file;
    Compress(file, format, 1000, MakePcm(format, blocks, 5));
    std::vector<uint8_t> bytes = file.Read();
    const LastFrame last = FindLastFrame(file);
    bytes[last.start + (last.end - last.start) / 2] ^= 0x44;
    file.Write(bytes);

    const struct {
        int32_t start;
        int32_t finish;
        bool reported;
    } ranges[] = {
        {0, -1, true},
        {kFrameBlocks + 100, -1, true},
        {0, blocks, true},
        {kFrameBlocks + 100, blocks - 1, false},
        {0, kFrameBlocks + 3000, false},
    };
    for (const auto& range : ranges) {
        SCOPED_TRACE(testing::Message() << range.start << ".." << range.finish);
        std::unique_ptr<CORQDecompress> d = Open(file.Name(), range.start, range.finish);
        ASSERT_TRUE(d);
        std::vector<int32_t> results;
        const std::vector<uint8_t> out = DecodeAll(*d, 3000, &results);
        EXPECT_EQ(static_cast<size_t>(d->GetInfo(DECODE_RANGE_BLOCKS)) * format.nBlockAlign,
                  out.size());
        int32_t failures = 0;
        for (int32_t result : results) failures += result == -1;
        EXPECT_EQ(range.reported ? 1 : 0, failures);
    }
}

// Valid files of every shape whose last frame is now checked: the CRC the
// decoder completes must be the one the encoder stored, special frames included.
TEST(DecompressLastFrame, ValidFilesStillPass) {
    struct Case {
        std::string name;
        int32_t channels;
        int32_t bits;
        int32_t blocks;
        int32_t level;
        int32_t tail;  // 0 plain, 1 silent last frame, 2 equal channels in the last frame
    };
    std::vector<Case> cases;
    for (int32_t level = 1000; level <= 6000; level += 1000) {
        for (int32_t bits : {8, 16, 24}) {
            for (int32_t channels : {1, 2}) {
                cases.push_back({"single frame", channels, bits, 3000 + bits, level, 0});
            }
        }
    }
    cases.push_back({"one block", 2, 16, 1, 3000, 0});
    cases.push_back({"exactly one frame", 2, 16, kFrameBlocks, 1000, 0});
    cases.push_back({"short final frame", 2, 24, kFrameBlocks + 777, 2000, 0});
    cases.push_back({"short final frame", 1, 8, kFrameBlocks + 10, 3000, 0});
    cases.push_back({"silent final frame", 2, 16, kFrameBlocks + 2000, 1000, 1});
    cases.push_back({"silent final frame", 1, 8, kFrameBlocks + 2000, 1000, 1});
    cases.push_back({"pseudo-stereo final frame", 2, 16, kFrameBlocks + 2000, 2000, 2});
    cases.push_back({"pseudo-stereo final frame", 2, 24, kFrameBlocks + 2000, 1000, 2});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.channels << "x" << c.bits
                                        << " level " << c.level);
        const WaveFormat format = PcmFormat(c.channels, c.bits);
        std::vector<uint8_t> pcm = MakePcm(format, c.blocks, 21);
        const size_t align = format.nBlockAlign;
        const size_t tail_from = static_cast<size_t>(kFrameBlocks) * align;
        if (c.tail == 1) {
            for (size_t i = tail_from; i < pcm.size(); ++i) pcm[i] = c.bits == 8 ? 0x80 : 0;
        }
        if (c.tail == 2) {
            const size_t half = align / 2;
            for (size_t i = tail_from; i < pcm.size(); i += align) {
                for (size_t b = 0; b < half; ++b) pcm[i + half + b] = pcm[i + b];
            }
        }
        TempFile file;
        Compress(file, format, c.level, pcm);
        EXPECT_EQ(0, Verify(file));
        EXPECT_EQ(0, Restore(file));
        std::unique_ptr<CORQDecompress> d = Open(file.Name());
        ASSERT_TRUE(d);
        EXPECT_TRUE(pcm == DecodeAll(*d, 100000));
    }
}

}  // namespace
