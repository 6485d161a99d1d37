// The compressor object and the file creator on an in-memory output: frame
// scheduling, the fields written at the end, and every failure path. Files
// that should be complete are decoded again and compared with their input.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container/corq_file_creator.h"
#include "container/orq_compressor.h"
#include "io/error_codes.h"
#include "operations/decompressor_factory.h"
#include "support/memory_io.h"
#include "support/pcm_format.h"
#include "unit/container_test_files.h"
#include "wav/wave_format.h"

namespace {

using vlxtest::Bytes;

// Hands out a byte vector block by block.
class VectorSource : public CInputSource {
public:
    // The block size must not be zero, because ReadBlocks divides by it. Bytes left over after the
    // last whole block are never handed out.
    VectorSource(Bytes data, int32_t block_align) : data_(std::move(data)), align_(block_align) {}
    int32_t ReadBlocks(unsigned char* buffer, int32_t blocks, int32_t* blocks_read) override {
        // Counted in whole blocks, so the copy below can neither split a block nor run past the
        // end of the vector. An exhausted source delivers 0 blocks and still returns success.
        const size_t left = (data_.size() - at_) / static_cast<size_t>(align_);
        const size_t n = std::min(left, static_cast<size_t>(blocks));
        std::memcpy(buffer, data_.data() + at_, n * static_cast<size_t>(align_));
        at_ += n * static_cast<size_t>(align_);
        *blocks_read = static_cast<int32_t>(n);
        // Records the size that was requested, not the smaller amount that may have been
        // delivered, so a test can check how the compressor turned a byte limit into blocks.
        asked_.push_back(blocks);
        // The failure is reported after the copy, so a failing call still moves the read position
        // and fills in blocks_read. The caller has to go by the return code, not by the count.
        return fail_ ? ERROR_IO_READ : 0;
    }
    // Header and trailer are no-ops, since the tests pass those bytes directly to StartToIO and
    // Finish.
    int32_t ReadHeader(unsigned char*) override { return 0; }
    int32_t ReadTrailer(unsigned char*) override { return 0; }

    // One entry per ReadBlocks call, in call order.
    std::vector<int32_t> asked_;
    bool fail_ = false;

private:
    Bytes data_;
    size_t at_ = 0;
    int32_t align_;
};

class CompressTest : public vlxtest::ScratchDir {
protected:
    // Decodes a finished in-memory file and returns its PCM.
    Bytes Decode(const Bytes& file, int32_t* error) {
        // The decoder is opened by path, so the in-memory image has to be on disk first. Each call
        // overwrites the same scratch file.
        vlxtest::WriteFileBytes(Path("out.orq"), file);
        std::unique_ptr<IORQDecompress> decoder(CreateDecompressor(Path("out.orq").c_str(), error));
        // An empty result together with the code in error tells the caller that the file could not
        // be opened.
        if (!decoder) return {};
        const int32_t align = static_cast<int32_t>(decoder->GetInfo(INFO_BLOCK_ALIGN));
        // Sized from what the file claims about itself. If decoding stops early the tail stays
        // zero and the size stays full, so callers must look at error as well as the bytes.
        Bytes pcm(static_cast<size_t>(decoder->GetInfo(INFO_WAV_DATA_BYTES)));
        int32_t done = 0;
        const int32_t total = static_cast<int32_t>(pcm.size()) / align;
        // Progress is counted in blocks, while the buffer offset is in bytes, hence the
        // multiplication by align. The request stays at 9216 blocks even near the end, so the
        // decoder must stop by itself at the last block.
        while (done < total) {
            int32_t got = 0;
            *error = decoder->GetData(pcm.data() + static_cast<size_t>(done) * align, 9216, &got);
            // A result of 0 blocks without an error would otherwise loop forever.
            if (*error != 0 || got <= 0) break;
            done += got;
        }
        return pcm;
    }
};

struct Layout {
    uint32_t total_frames, final_frame_blocks, entries;
};

// These offsets hold only for a file with no leading junk and with both optional header fields
// present: peak level at 32 and seek entry count at 36. The stored WAV header, if there is one,
// follows at 40.
Layout ReadLayout(const Bytes& file) {
    return {vlxtest::Get32(file, 24), vlxtest::Get32(file, 28), vlxtest::Get32(file, 36)};
}

// Feeds the same kind of audio in pieces of different sizes and checks that frame borders depend
// only on the total length. The seek table is sized from the announced byte count, which is exact
// here, so entries equals total frames in each row.
TEST_F(CompressTest, FramesFollowTheAnnouncedLength) {
    struct Row {
        const char* name;
        int channels, bits;
        int32_t blocks;
        int32_t piece;  // bytes per AddData call
        Layout expected;
    };
    // The first row is 1,181,648 bytes. Its 4000-byte pieces do not divide the 589,824-byte frame,
    // so some calls straddle a frame border. In the last row each call brings one byte, half of a
    // 2-byte block, so the compressor has to join partial blocks across calls.
    const Row rows[] = {
        {"two full frames and a short one", 1, 16, 2 * 294912 + 1000, 4000, {3, 1000, 3}},
        {"exactly one frame", 1, 8, 294912, 294912, {1, 294912, 1}},
        {"one block", 2, 24, 1, 6, {1, 1, 1}},
        {"one frame and one block, bytes one by one", 2, 8, 294913, 1, {2, 1, 2}},
    };
    for (const Row& row : rows) {
        vlxtest::WavLayout layout;
        layout.channels = row.channels;
        layout.bits = row.bits;
        layout.blocks = row.blocks;
        const Bytes pcm = vlxtest::MakePcm(layout);
        const WaveFormat format = PcmFormat(row.channels, row.bits);
        const Bytes header = {'h', 'e', 'a', 'd'};
        CMemoryIO out;
        CORQCompress compressor;
        ASSERT_EQ(0, compressor.StartToIO(&out, &format, static_cast<int32_t>(pcm.size()), 1000,
                                          header.data(), 4))
            << row.name;
        for (size_t at = 0; at < pcm.size(); at += static_cast<size_t>(row.piece)) {
            // The last piece may be shorter: in the first row 295 calls take 4000 bytes each and
            // the last one takes 1,648.
            const int32_t n = static_cast<int32_t>(std::min(pcm.size() - at, static_cast<size_t>(row.piece)));
            ASSERT_EQ(0, compressor.AddData(pcm.data() + at, n)) << row.name;
        }
        const Bytes trailer = {'t', 'r', 'l'};
        ASSERT_EQ(0, compressor.Finish(trailer.data(), 3, 3)) << row.name;

        const Bytes& file = out.Data();
        const Layout fields = ReadLayout(file);
        EXPECT_EQ(row.expected.total_frames, fields.total_frames) << row.name;
        EXPECT_EQ(row.expected.final_frame_blocks, fields.final_frame_blocks) << row.name;
        EXPECT_EQ(row.expected.entries, fields.entries) << row.name;
        // Offset 20 holds the trailer length, which is known only when Finish is called.
        EXPECT_EQ(3u, vlxtest::Get32(file, 20)) << row.name;
        EXPECT_EQ(Bytes(file.end() - 3, file.end()), trailer) << row.name;
        // The first frame starts right after the seek table.
        EXPECT_EQ(40u + 4 + 4 * fields.entries, vlxtest::Get32(file, 44)) << row.name;

        // A value that is not expected from the decoder, so a 0 afterwards proves that the error
        // was really written.
        int32_t error = -7;
        const Bytes decoded = Decode(file, &error);
        EXPECT_EQ(0, error) << row.name;
        // Compared as a bool, so a mismatch does not print hundreds of thousands of bytes.
        EXPECT_TRUE(decoded == pcm) << row.name;
    }
}

// Starts with length -1 (unknown) and header size -1 (store no WAV header), then reads back what
// the header says about both.
TEST_F(CompressTest, PeakLevelAndFlagsAreRecorded) {
    const WaveFormat format = PcmFormat(2, 16);
    Bytes pcm;
    // Four stereo blocks. The largest magnitude is the negative sample -30000, so a peak taken
    // from positive values alone would give 20000.
    const int16_t samples[] = {100, -2000, 1500, 7, -30000, 20000, 0, 0};
    for (int16_t s : samples) vlxtest::Put16(pcm, static_cast<uint16_t>(s));
    CMemoryIO out;
    CORQCompress compressor;
    ASSERT_EQ(0, compressor.StartToIO(&out, &format, -1, 2000, nullptr, -1));
    ASSERT_EQ(0, compressor.AddData(pcm.data(), static_cast<int32_t>(pcm.size())));
    ASSERT_EQ(0, compressor.Finish(nullptr, 0, 0));
    const Bytes& file = out.Data();
    // Bit 32 says that no WAV header is stored, which goes with the stored header length of 0
    // checked next.
    EXPECT_EQ(22u | 32u, vlxtest::Get16(file, 8));
    EXPECT_EQ(0u, vlxtest::Get32(file, 16));
    EXPECT_EQ(30000u, vlxtest::Get32(file, 32));
    // An unknown length reserves room for 2^31 - 1 bytes of audio.
    EXPECT_EQ((0x7FFFFFFFu / 4 + 294911) / 294912, vlxtest::Get32(file, 36));
}

// The limit works in whole frames, not bytes. One announced byte rounds up to one seek entry, so a
// full frame of 294,912 bytes is still accepted, and only the second frame finds no entry left.
TEST_F(CompressTest, MoreFramesThanAnnouncedFail) {
    const WaveFormat format = PcmFormat(1, 8);
    const Bytes frame(294912, 0x80);
    CMemoryIO out;
    CORQCompress compressor;
    ASSERT_EQ(0, compressor.StartToIO(&out, &format, 1, 1000, nullptr, 0));
    EXPECT_EQ(0, compressor.AddData(frame.data(), 294912));
    EXPECT_EQ(ERROR_ORQ_COMPRESS_TOO_MUCH_DATA, compressor.AddData(frame.data(), 294912));
}

// Drives the file creator directly, without the buffering of the compressor object. The announced
// 1,000,000 bytes leave room for four frames, so the second call is refused because a short frame
// came before it, not because the seek table is full.
TEST_F(CompressTest, OnlyTheLastFrameMayBeShort) {
    const WaveFormat format = PcmFormat(1, 8);
    const Bytes pcm(100, 0x80);
    CMemoryIO out;
    CORQFileCreator creator;
    ASSERT_EQ(0, creator.Start(&out, &format, 1000000, 1000, nullptr, 0));
    EXPECT_EQ(0, creator.EncodeFrame(pcm.data(), 100));
    EXPECT_EQ(ERROR_UNDEFINED, creator.EncodeFrame(pcm.data(), 100));
    // The refused frame is not counted.
    EXPECT_EQ(1, creator.GetFrameCount());
}

TEST_F(CompressTest, AddFromSourceTakesWholeBlocksWithinTheLimit) {
    const WaveFormat format = PcmFormat(2, 16);
    CMemoryIO out;
    CORQCompress compressor;
    ASSERT_EQ(0, compressor.StartToIO(&out, &format, 4000, 1000, nullptr, 0));
    VectorSource source(Bytes(4000, 1), 4);
    int32_t added = -1;
    // A limit of 10 bytes holds two whole 4-byte blocks, so 8 bytes are added and the source is
    // asked for exactly 2 blocks.
    ASSERT_EQ(0, compressor.AddFromSource(&source, 10, &added));
    EXPECT_EQ(8, added);
    EXPECT_EQ(std::vector<int32_t>{2}, source.asked_);
    ASSERT_EQ(0, compressor.AddFromSource(&source, 0, &added));
    EXPECT_EQ(3992, added);  // no limit: everything the source still had
    // Both calls together used 4000 of the 1,179,648 bytes that one frame of 4-byte blocks takes.
    EXPECT_EQ(294912 * 4 - 4000, compressor.GetBufferSpace());

    source.fail_ = true;
    // The source is already empty here, so the error can come only from its return code, not from
    // missing data.
    EXPECT_EQ(ERROR_IO_READ, compressor.AddFromSource(&source, 0, &added));
    EXPECT_EQ(ERROR_BAD_PARAMETER, compressor.AddFromSource(nullptr, 0, &added));
    // A failed read leaves the buffer usable.
    int32_t space = 0;
    // A second lock on a locked buffer gives null, so a non-null pointer shows that the failed
    // calls left no lock behind.
    EXPECT_NE(nullptr, compressor.LockBuffer(&space));
}

// Locking lends the caller the free part of the frame buffer, and unlocking commits the bytes
// written there. At most one lock can be held, and each unlock needs a lock before it.
TEST_F(CompressTest, BufferLocking) {
    const WaveFormat format = PcmFormat(2, 16);
    CMemoryIO out;
    CORQCompress compressor;
    EXPECT_EQ(nullptr, compressor.LockBuffer(nullptr));
    ASSERT_EQ(0, compressor.StartToIO(&out, &format, 400, 1000, nullptr, 0));
    int32_t space = 0;
    unsigned char* area = compressor.LockBuffer(&space);
    ASSERT_NE(nullptr, area);
    EXPECT_EQ(294912 * 4, space);
    EXPECT_EQ(nullptr, compressor.LockBuffer(&space));
    std::memset(area, 0, 400);
    // Commits 100 blocks, far less than a frame.
    EXPECT_EQ(0, compressor.UnlockBuffer(400, true));
    EXPECT_EQ(ERROR_UNDEFINED, compressor.UnlockBuffer(0, true));
    EXPECT_EQ(294912 * 4 - 400, compressor.GetBufferSpace());
    unsigned char* next = compressor.LockBuffer(&space);
    // The free area moves on by exactly the committed bytes, so the caller can keep appending
    // without tracking an offset.
    EXPECT_EQ(area + 400, next);
    EXPECT_EQ(0, compressor.UnlockBuffer(0, false));
}

TEST_F(CompressTest, StartRejectsWhatItCannotEncode) {
    struct Row {
        const char* name;
        int channels, bits;
        int32_t max_bytes;
        int32_t level;
        int32_t expected;
    };
    // The block size for 16-bit stereo is 4 bytes, so 3 bytes cannot hold one block. The invalid
    // level is expected to give the plain code 1.
    const Row rows[] = {
        {"three channels", 3, 16, 1000, 2000, ERROR_INPUT_FILE_UNSUPPORTED_CHANNEL_COUNT},
        {"no channels", 0, 16, 1000, 2000, ERROR_INPUT_FILE_UNSUPPORTED_CHANNEL_COUNT},
        {"12 bits", 2, 12, 1000, 2000, ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH},
        {"32 bits", 1, 32, 1000, 2000, ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH},
        {"shorter than one block", 2, 16, 3, 2000, ERROR_BAD_PARAMETER},
        {"no audio", 1, 8, 0, 2000, ERROR_BAD_PARAMETER},
        {"invalid level", 2, 16, 1000, 2500, 1},
    };
    for (const Row& row : rows) {
        // Begins with a valid mono 16-bit format and overwrites two fields, so the others keep
        // their mono 16-bit values whatever the row says.
        WaveFormat format = PcmFormat(1, 16);
        format.nChannels = static_cast<uint16_t>(row.channels);
        format.wBitsPerSample = static_cast<uint16_t>(row.bits);
        CMemoryIO out;
        CORQCompress compressor;
        EXPECT_EQ(row.expected,
                  compressor.StartToIO(&out, &format, row.max_bytes, row.level, nullptr, 0))
            << row.name;
        // The parameters have to be checked before the first write, so that a refused start leaves
        // the output untouched.
        EXPECT_TRUE(out.Data().empty()) << row.name;
        // After a failed start the object behaves as if it was never started. Even a zero-length
        // add is refused.
        EXPECT_EQ(ERROR_INSUFFICIENT_MEMORY, compressor.AddData(out.Data().data(), 0)) << row.name;
    }
    CMemoryIO out;
    CORQCompress compressor;
    EXPECT_EQ(ERROR_BAD_PARAMETER, compressor.StartToIO(&out, nullptr, 1000, 2000, nullptr, 0));
    EXPECT_EQ(ERROR_BAD_PARAMETER, compressor.StartToIO(nullptr, nullptr, 1000, 2000, nullptr, 0));
    const WaveFormat format = PcmFormat(2, 16);
    EXPECT_EQ(ERROR_INVALID_OUTPUT_FILE,
              compressor.StartToFile(Path("no/such/dir.orq").c_str(), &format, 1000, 2000, nullptr, 0));
}

TEST_F(CompressTest, NothingWorksBeforeAStart) {
    CORQCompress compressor;
    VectorSource source(Bytes(16, 0), 4);
    int32_t added = -1;
    const unsigned char byte = 0;
    EXPECT_EQ(ERROR_INSUFFICIENT_MEMORY, compressor.AddData(&byte, 1));
    EXPECT_EQ(ERROR_INSUFFICIENT_MEMORY, compressor.AddFromSource(&source, 0, &added));
    // The count is reset from -1 to 0 on failure, so a caller that sums it up stays correct.
    EXPECT_EQ(0, added);
    EXPECT_EQ(ERROR_UNDEFINED, compressor.UnlockBuffer(0, true));
    EXPECT_EQ(ERROR_UNDEFINED, compressor.Finish(nullptr, 0, 0));
    // Kill is accepted with nothing to stop, so cleanup code may call it without knowing whether a
    // start succeeded.
    EXPECT_EQ(0, compressor.Kill());
    int32_t error = -7;
    std::unique_ptr<IORQCompress> made(CreateCompressor(&error));
    EXPECT_NE(nullptr, made);
    EXPECT_EQ(0, error);
}

TEST_F(CompressTest, OutputFailures) {
    const WaveFormat format = PcmFormat(2, 16);
    vlxtest::WavLayout layout;
    // Far less than one frame, so AddData only buffers and the frame is first written during
    // Finish. That is why the add column stays 0 where the frame write fails.
    layout.blocks = 20000;
    const Bytes pcm = vlxtest::MakePcm(layout);
    struct Row {
        const char* name;
        int32_t writes_before_failure;  // -1: none
        int32_t reads_before_failure;   // -1: none
        int32_t start, add, finish;
    };
    // The rows follow the output order: the first write is the header, the second the seek table,
    // the third the frame. Finish reads the header back to fill in its final fields. A -2 marks
    // calls that are not made because the start already failed.
    const Row rows[] = {
        {"header write fails", 0, -1, ERROR_IO_WRITE, -2, -2},
        {"seek table write fails", 1, -1, ERROR_IO_WRITE, -2, -2},
        {"frame write fails", 2, -1, 0, 0, ERROR_IO_WRITE},
        {"header cannot be read back", -1, 0, 0, 0, ERROR_IO_READ},
    };
    for (const Row& row : rows) {
        CMemoryIO out;
        out.FailWritesAfter(row.writes_before_failure);
        out.FailReadsAfter(row.reads_before_failure);
        CORQCompress compressor;
        ASSERT_EQ(row.start, compressor.StartToIO(&out, &format, static_cast<int32_t>(pcm.size()),
                                                  1000, nullptr, 0))
            << row.name;
        if (row.add == -2) continue;
        EXPECT_EQ(row.add, compressor.AddData(pcm.data(), static_cast<int32_t>(pcm.size()))) << row.name;
        EXPECT_EQ(row.finish, compressor.Finish(nullptr, 0, 0)) << row.name;
        // Whatever was written keeps total frames 0.
        if (out.Data().size() >= 28) {
            EXPECT_EQ(0u, vlxtest::Get32(out.Data(), 24)) << row.name;
        }
    }
}

// On Linux, writes to /dev/full fail for lack of space. The start and the add still return 0 here,
// so Finish is the last chance to report the error and must not drop it.
TEST_F(CompressTest, FullDiskIsAWriteError) {
    const WaveFormat format = PcmFormat(2, 16);
    const Bytes pcm(4000, 3);
    CORQCompress compressor;
    ASSERT_EQ(0, compressor.StartToFile("/dev/full", &format, 4000, 1000, nullptr, 0));
    EXPECT_EQ(0, compressor.AddData(pcm.data(), 4000));
    EXPECT_EQ(ERROR_IO_WRITE, compressor.Finish(nullptr, 0, 0));
}

}  // namespace
