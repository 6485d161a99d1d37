/*
 * Checks how a WAV reader splits a file into header, audio and trailer, and which error it reports
 * when it cannot. Most tests build a file in memory from chunks, write it to a scratch directory,
 * open it through ParseFile, and compare the reported sizes and format with hand-computed values.
 * Where parsing succeeds, the regions can be read back through the returned source and compared
 * with the bytes that were written. The last test feeds the reader from a pipe on standard input,
 * in a child process.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "io/error_codes.h"
#include "wav/wav_input_source.h"
#include "unit/io_test_files.h"
#include "unit/wav_test_builder.h"

namespace {

// Holds the factory's outputs and owns the source it returns. The odd starting values keep an
// output that was never written from passing as 0, which is a valid error code and trailer size.
struct Parsed {
    int32_t error = -12345;
    WaveFormat format{};
    int32_t total_blocks = -7;
    int32_t header_bytes = -7;
    int32_t trailer_bytes = -7;
    std::unique_ptr<CInputSource> source;
};

Parsed ParseFile(const std::string& path) {
    Parsed p;
    p.source.reset(CreateInputSource(path.c_str(), &p.format, &p.total_blocks, &p.header_bytes,
                                     &p.trailer_bytes, &p.error));
    return p;
}

// PCM, stereo, 44100 Hz, 16 bits, so a block is 4 bytes. The chunk takes 24 bytes: 8 for id and
// size, 16 for the body.
const Bytes kFmt16 = WavChunk("fmt ", FmtBody(1, 2, 44100, 16));

// One file and the outcome expected from it. Rows that expect an error fill the remaining numbers
// with zeros that nothing reads.
struct WalkCase {
    const char* name;
    Bytes file;
    int32_t error;
    int32_t header_bytes;  // checked with the rest only when error is 0
    int32_t total_blocks;
    int32_t trailer_bytes;
    uint16_t block_align;
};

// Takes the file by value and appends after it is complete, so the extra bytes lie outside its
// chunks and must come back as the trailer.
Bytes WithTail(Bytes file, size_t tail) {
    AppendBytes(&file, Bytes(tail, 0x5A));
    return file;
}

// The expected header size runs up to the first audio byte: 12 bytes of RIFF header, the chunks
// before the data chunk, then 8 for the data chunk's own id and size. With a 26-byte LIST and a
// 4-byte fact this is 12 + 34 + 24 + 12 + 8 = 90.
std::vector<WalkCase> WalkCases() {
    const Bytes data4000 = WavChunk("data", Audio(4000));
    // An odd chunk is accepted with or without its pad byte: a 5-byte junk chunk takes 14 or 13
    // bytes, and the header size must follow. Declared sizes from 2^31 up are invalid input,
    // except in the data chunk, where 0xFFFFFFFF means the audio runs to the end of the file.
    // Smaller sizes that overrun the file are read errors. The 2^31+16 row would look like a
    // normal 16-byte fmt if the top bit were lost, and 32768 channels of 2 bytes make 65536, which
    // is 0 in a 16-bit block align.
    std::vector<WalkCase> cases = {
        {"canonical", RiffWave({kFmt16, data4000}), 0, 44, 1000, 0, 4},
        {"junk after data", WithTail(RiffWave({kFmt16, data4000}), 10), 0, 44, 1000, 10, 4},
        {"chunks before and after fmt",
         RiffWave({WavChunk("LIST", Audio(26)), kFmt16, WavChunk("fact", Audio(4)), data4000}), 0,
         12 + 34 + 24 + 12 + 8, 1000, 0, 4},
        {"18-byte fmt", RiffWave({WavChunk("fmt ", FmtBody(1, 2, 44100, 16, 2)), data4000}), 0,
         12 + 26 + 8, 1000, 0, 4},
        {"odd chunk with pad", RiffWave({WavChunk("junk", Audio(5)), kFmt16, data4000}), 0,
         12 + 14 + 24 + 8, 1000, 0, 4},
        {"odd chunk without pad",
         RiffWave({WavChunk("junk", Audio(5), false), kFmt16, data4000}), 0, 12 + 13 + 24 + 8,
         1000, 0, 4},
        {"odd chunk after fmt with pad",
         RiffWave({kFmt16, WavChunk("cue ", Audio(3)), data4000}), 0, 12 + 24 + 12 + 8, 1000, 0,
         4},
        {"odd fmt with pad", RiffWave({WavChunk("fmt ", FmtBody(1, 1, 8000, 8, 1)), data4000}), 0,
         12 + 26 + 8, 4000, 0, 1},
        {"odd fmt without pad",
         RiffWave({WavChunk("fmt ", FmtBody(1, 1, 8000, 8, 1), false), data4000}), 0,
         12 + 25 + 8, 4000, 0, 1},
        {"streaming data size",
         RiffWave({kFmt16, WavChunkWithSize("data", 0xFFFFFFFFu, Audio(400))}), 0, 44, 100, 0, 4},
        {"24-bit stereo", RiffWave({WavChunk("fmt ", FmtBody(1, 2, 96000, 24)),
                                    WavChunk("data", Audio(600))}),
         0, 44, 100, 0, 6},
        {"float format", RiffWave({WavChunk("fmt ", FmtBody(3, 2, 44100, 32)), data4000}),
         ERROR_INVALID_INPUT_FILE, 0, 0, 0, 0},
        {"extensible, another subformat",
         RiffWave({WavChunk("fmt ", FmtBody(0xFFFE, 2, 44100, 16, 24)), data4000}),
         ERROR_INVALID_INPUT_FILE, 0, 0, 0, 0},
        {"not RIFF", [] { Bytes b = RiffWave({kFmt16, WavChunk("data", Audio(4))});
                          // Overwrites just the leading id, so the rest of the file stays well
                          // formed and the id alone must cause the rejection.
                          std::memcpy(b.data(), "RIFX", 4); return b; }(),
         ERROR_INVALID_INPUT_FILE, 0, 0, 0, 0},
        {"not WAVE", [] { Bytes b = RiffWave({kFmt16, WavChunk("data", Audio(4))});
                          // The form type sits at offset 8, after the 4-byte id and the 4-byte
                          // size.
                          std::memcpy(b.data() + 8, "AVI ", 4); return b; }(),
         ERROR_INVALID_INPUT_FILE, 0, 0, 0, 0},
        {"fmt shorter than 16",
         RiffWave({WavChunkWithSize("fmt ", 14, FmtBody(1, 2, 44100, 16)), data4000}),
         ERROR_INVALID_INPUT_FILE, 0, 0, 0, 0},
        {"partial block", RiffWave({kFmt16, WavChunk("data", Audio(4001))}),
         ERROR_INVALID_INPUT_FILE, 0, 0, 0, 0},
        {"no channels", RiffWave({WavChunk("fmt ", FmtBody(1, 0, 44100, 16)), data4000}),
         ERROR_INVALID_INPUT_FILE, 0, 0, 0, 0},
        {"4 bits", RiffWave({WavChunk("fmt ", FmtBody(1, 2, 44100, 4)), data4000}),
         ERROR_INVALID_INPUT_FILE, 0, 0, 0, 0},
        {"block align wraps to 0",
         RiffWave({WavChunk("fmt ", FmtBody(1, 32768, 44100, 16)), data4000}),
         ERROR_INVALID_INPUT_FILE, 0, 0, 0, 0},
        {"chunk size of 2^31 before fmt",
         RiffWave({WavChunkWithSize("junk", 0x80000000u, {}), kFmt16, data4000}),
         ERROR_INVALID_INPUT_FILE, 0, 0, 0, 0},
        {"chunk size of 2^32-8 after fmt",
         RiffWave({kFmt16, WavChunkWithSize("junk", 0xFFFFFFF8u, {}), data4000}),
         ERROR_INVALID_INPUT_FILE, 0, 0, 0, 0},
        {"fmt size of 2^31",
         RiffWave({WavChunkWithSize("fmt ", 0x80000000u, FmtBody(1, 2, 44100, 16)), data4000}),
         ERROR_INVALID_INPUT_FILE, 0, 0, 0, 0},
        {"fmt size of 2^31+16",
         RiffWave({WavChunkWithSize("fmt ", 0x80000010u, FmtBody(1, 2, 44100, 16)), data4000}),
         ERROR_INVALID_INPUT_FILE, 0, 0, 0, 0},
        {"chunk past the end", RiffWave({WavChunkWithSize("junk", 5000, {}), kFmt16, data4000}),
         ERROR_IO_READ, 0, 0, 0, 0},
        {"chunk past 2 GiB",
         RiffWave({WavChunkWithSize("junk", 0x7FFFFFF0u, {}), kFmt16, data4000}), ERROR_IO_READ, 0, 0, 0, 0},
        {"no data chunk", RiffWave({kFmt16, WavChunk("LIST", Audio(8))}), ERROR_IO_READ, 0, 0, 0, 0},
        {"no fmt chunk", RiffWave({data4000}), ERROR_IO_READ, 0, 0, 0, 0},
        {"empty file", Bytes(), ERROR_IO_READ, 0, 0, 0, 0},
    };
    return cases;
}

TEST(WavInputSource, ChunkWalk) {
    ScratchDir dir;
    // Every row reuses the same file name; the source from one pass is destroyed before the next
    // pass rewrites the file.
    for (const WalkCase& c : WalkCases()) {
        const std::string path = dir.Write("case.wav", c.file);
        Parsed p = ParseFile(path);
        // A file that fails to parse still yields a source object, so callers have to look at the
        // error and not at the pointer.
        ASSERT_NE(p.source, nullptr) << c.name;
        ASSERT_EQ(p.error, c.error) << c.name;
        // After a failed parse, all three read calls must refuse with -1.
        if (c.error != 0) {
            int32_t blocks = 5;
            unsigned char buffer[16];
            EXPECT_EQ(p.source->ReadBlocks(buffer, 1, &blocks), -1) << c.name;
            EXPECT_EQ(p.source->ReadHeader(buffer), -1) << c.name;
            EXPECT_EQ(p.source->ReadTrailer(buffer), -1) << c.name;
            continue;
        }
        EXPECT_EQ(p.header_bytes, c.header_bytes) << c.name;
        EXPECT_EQ(p.total_blocks, c.total_blocks) << c.name;
        EXPECT_EQ(p.trailer_bytes, c.trailer_bytes) << c.name;
        EXPECT_EQ(p.format.nBlockAlign, c.block_align) << c.name;
        // The format is reported as plain PCM with no extension, even for rows whose fmt chunk is
        // longer than 16 bytes.
        EXPECT_EQ(p.format.wFormatTag, 1) << c.name;
        EXPECT_EQ(p.format.cbSize, 0) << c.name;

        // The three regions read back as exactly the file's bytes.
        const size_t data_bytes = static_cast<size_t>(c.total_blocks) * c.block_align;
        Bytes header(static_cast<size_t>(p.header_bytes));
        ASSERT_EQ(p.source->ReadHeader(header.data()), 0) << c.name;
        EXPECT_EQ(header, Bytes(c.file.begin(), c.file.begin() + p.header_bytes)) << c.name;
        Bytes audio(data_bytes);
        int32_t blocks = 0;
        ASSERT_EQ(p.source->ReadBlocks(audio.data(), c.total_blocks, &blocks), 0) << c.name;
        EXPECT_EQ(blocks, c.total_blocks) << c.name;
        EXPECT_EQ(audio, Bytes(c.file.begin() + p.header_bytes,
                               c.file.begin() + p.header_bytes + data_bytes))
            << c.name;
        // The spare byte keeps data() a usable pointer when the trailer is empty; the resize below
        // drops it before the comparison.
        Bytes trailer(static_cast<size_t>(p.trailer_bytes) + 1);
        ASSERT_EQ(p.source->ReadTrailer(trailer.data()), 0) << c.name;
        trailer.resize(static_cast<size_t>(p.trailer_bytes));
        EXPECT_EQ(trailer, Bytes(c.file.end() - p.trailer_bytes, c.file.end())) << c.name;
    }
}

TEST(WavInputSource, FormatIsRebuiltFromRateBitsAndChannels) {
    ScratchDir dir;
    // Block align and byte rate in the chunk are wrong on purpose.
    Bytes body = FmtBody(1, 2, 48000, 24);
    // Offset 8 is the low byte of the average byte rate and offset 12 that of the block align,
    // which becomes 34 instead of 6.
    body[8] = 0x11;
    body[12] = 0x22;
    const std::string path =
        dir.Write("f.wav", RiffWave({WavChunk("fmt ", body), WavChunk("data", Audio(60))}));
    Parsed p = ParseFile(path);
    ASSERT_EQ(p.error, 0);
    EXPECT_EQ(p.format.nChannels, 2);
    EXPECT_EQ(p.format.nSamplesPerSec, 48000u);
    EXPECT_EQ(p.format.wBitsPerSample, 24);
    // 2 channels of 3 bytes give 6, then 48000 * 6 = 288000 bytes per second and 60 / 6 = 10
    // blocks. Trusting the chunk's 34 would not divide the audio evenly.
    EXPECT_EQ(p.format.nBlockAlign, 6);
    EXPECT_EQ(p.format.nAvgBytesPerSec, 288000u);
    EXPECT_EQ(p.total_blocks, 10);
}

TEST(WavInputSource, TruncationAnywhereInTheChunkWalkIsAReadError) {
    ScratchDir dir;
    const Bytes full = RiffWave({WavChunk("LIST", Audio(7)), WavChunk("fmt ", FmtBody(1, 2, 44100, 16, 2)),
                                 WavChunk("fact", Audio(4)), WavChunk("data", Audio(40))});
    Parsed whole = ParseFile(dir.Write("full.wav", full));
    ASSERT_EQ(whole.error, 0);
    // Stops short of the full header size, here 12 + 16 + 26 + 12 + 8 = 74, because from there on
    // the walk has everything it needs. The 7-byte LIST puts a pad byte among the cut points.
    for (int32_t length = 0; length < whole.header_bytes; ++length) {
        const std::string path = dir.Write("cut.wav", Bytes(full.begin(), full.begin() + length));
        EXPECT_EQ(ParseFile(path).error, ERROR_IO_READ) << "cut at " << length;
    }
}

TEST(WavInputSource, ReadBlocksStopsAtTheEndAndRegionsKeepThePosition) {
    ScratchDir dir;
    Bytes file = RiffWave({kFmt16, WavChunk("data", Audio(400))});
    AppendBytes(&file, TextBytes("trailer!"));
    Parsed p = ParseFile(dir.Write("r.wav", file));
    ASSERT_EQ(p.error, 0);
    ASSERT_EQ(p.total_blocks, 100);
    Bytes buffer(400);
    int32_t blocks = 0;
    // Stops partway through the audio, so that the header and trailer reads below have a position
    // to disturb. The next ReadBlocks must carry on at block 70.
    ASSERT_EQ(p.source->ReadBlocks(buffer.data(), 70, &blocks), 0);
    EXPECT_EQ(blocks, 70);
    Bytes region(64);
    ASSERT_EQ(p.source->ReadHeader(region.data()), 0);
    ASSERT_EQ(p.source->ReadTrailer(region.data()), 0);
    EXPECT_EQ(std::memcmp(region.data(), "trailer!", 8), 0);
    // 30 blocks of audio and the 8 trailer bytes (2 more "blocks") remain.
    ASSERT_EQ(p.source->ReadBlocks(buffer.data(), 100, &blocks), 0);
    // ReadBlocks is bounded by the end of the file, not of the audio: 120 + 8 = 128 bytes, or 32
    // blocks. Callers have to limit themselves to total_blocks to keep the trailer out of the
    // samples.
    EXPECT_EQ(blocks, 32);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 120),
              Bytes(file.begin() + 44 + 280, file.begin() + 44 + 400));
    // At the end of the file the call still succeeds and signals the end through a count of 0.
    ASSERT_EQ(p.source->ReadBlocks(buffer.data(), 100, &blocks), 0);
    EXPECT_EQ(blocks, 0);
}

TEST(WavInputSource, BadParametersAndMissingFiles) {
    WaveFormat format{};
    int32_t total = 0, header = 0, trailer = 0, error = 0;
    EXPECT_EQ(CreateInputSource(nullptr, &format, &total, &header, &trailer, &error), nullptr);
    EXPECT_EQ(error, ERROR_BAD_PARAMETER);
    // Cleared so that the next check cannot pass on the value left by the call above.
    error = 0;
    EXPECT_EQ(CreateInputSource("", &format, &total, &header, &trailer, &error), nullptr);
    EXPECT_EQ(error, ERROR_BAD_PARAMETER);

    ScratchDir dir;
    std::unique_ptr<CInputSource> missing(CreateInputSource(
        dir.File("missing.wav").c_str(), &format, &total, &header, &trailer, &error));
    // Unlike a null or empty path, a file that cannot be found gives a source object along with
    // the error.
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(error, ERROR_INVALID_INPUT_FILE);

    const std::string path = dir.Write("ok.wav", RiffWave({kFmt16, WavChunk("data", Audio(4))}));
    // Built directly, because a constructor can report the null format only through the error
    // output.
    CWAVInputSource no_format(path.c_str(), nullptr, &total, &header, &trailer, &error);
    EXPECT_EQ(error, ERROR_BAD_PARAMETER);
}

// Runs in a child: standard input becomes a pipe carrying a WAV file.
int WavFromPipe() {
    // The whole file is 444 bytes, small enough for the pipe to hold before anyone reads from it.
    // Each failure below returns its own code, so the child's exit status tells which step went
    // wrong.
    Bytes file = RiffWave({kFmt16, WavChunk("data", Audio(400))});
    int fds[2];
    if (pipe(fds) != 0 ||
        write(fds[1], file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
        return 10;
    }
    // With the write end closed, a reader that drains the pipe sees end of file instead of waiting
    // for more.
    close(fds[1]);
    if (dup2(fds[0], 0) < 0) {
        return 11;
    }
    WaveFormat format{};
    int32_t total = 0, header = 0, trailer = 0, error = -1;
    std::unique_ptr<CInputSource> source(
        CreateInputSource("-", &format, &total, &header, &trailer, &error));
    if (source == nullptr || error != 0) {
        return 12;
    }
    // A pipe reports its header size as -1, while the block count still comes from the data chunk:
    // 400 / 4 = 100.
    if (header != -1 || trailer > 0 || total != 100) {
        return 13;
    }
    // Only 4 bytes, though the header has 44: on a pipe both calls must succeed without copying a
    // region out. They must not consume input either, since the audio is compared in full
    // afterwards.
    unsigned char region[4];
    if (source->ReadHeader(region) != 0 || source->ReadTrailer(region) != 0) {
        return 14;
    }
    Bytes audio(400);
    int32_t blocks = 0;
    if (source->ReadBlocks(audio.data(), 100, &blocks) != 0 || blocks != 100 ||
        audio != Bytes(file.begin() + 44, file.end())) {
        return 15;
    }
    return 0;
}

TEST(WavInputSourceDeathTest, CanonicalWavFromAPipe) {
    // The child keeps the replaced standard input away from the other tests, and _exit ends it
    // without running exit handlers or static destructors.
    EXPECT_EXIT(_exit(WavFromPipe()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
