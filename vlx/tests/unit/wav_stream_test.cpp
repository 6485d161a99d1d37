// The WAV source on what real writers produce: extensible "fmt " records,
// and streams that cannot seek (a pipe), with or without a length, with
// chunks to read past and bytes after the audio. Each refusal names why.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "io/error_codes.h"
#include "support/memory_io.h"
#include "unit/io_test_files.h"
#include "unit/wav_test_builder.h"
#include "wav/wav_input_source.h"

namespace {

// Reads like a pipe: everything in order, no position, no size, no seeking.
class CPipeIO : public CMemoryIO {
public:
    // The bytes stay in CMemoryIO, whose reads are left as they are; only the three calls about
    // position and size are replaced below.
    explicit CPipeIO(Bytes data) : CMemoryIO(std::move(data)) {}
    // With seeking, position and size all failing, the source has to work forward through the
    // bytes. The tests then expect IsStream() to be true and header_bytes to be -1.
    int32_t Seek(int32_t, int32_t) override { return ERROR_UNDEFINED; }
    int32_t Tell() override { return ERROR_UNDEFINED; }
    int32_t GetSize() override { return ERROR_UNDEFINED; }
};

// What one open produced. The starting values are ones no case expects, so an output that was not
// set shows up as a mismatch instead of passing as 0 or -1. The source is kept after a refusal
// too, because the tests then ask it for the reason.
struct Opened {
    int32_t error = -12345;
    WaveFormat format{};
    int32_t total_blocks = -7;
    int32_t header_bytes = -7;
    int32_t trailer_bytes = -7;
    std::unique_ptr<CWAVInputSource> source;
};

// Hands over the only pointer to the pipe, so nothing on this side can delete it or look at it
// afterwards.
Opened OpenPipe(const Bytes& bytes) {
    Opened o;
    o.source.reset(new CWAVInputSource(new CPipeIO(bytes), &o.format, &o.total_blocks,
                                       &o.header_bytes, &o.trailer_bytes, &o.error));
    return o;
}

// Each call writes to the same name, so an Opened should be gone before the next call. The tests
// keep it inside the loop body for that.
Opened OpenFile(const ScratchDir& dir, const Bytes& bytes) {
    Opened o;
    const std::string path = dir.Write("case.wav", bytes);
    o.source.reset(new CWAVInputSource(path.c_str(), &o.format, &o.total_blocks, &o.header_bytes,
                                       &o.trailer_bytes, &o.error));
    return o;
}

// An extensible "fmt " body: the PCM record, the extension size, valid bits,
// channel mask and subformat GUID (its leading tag), then `more` bytes.
Bytes ExtensibleBody(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t valid_bits,
                     uint32_t extension = 22, uint32_t subformat = 1, size_t more = 0) {
    // FmtBody gives the first 16 bytes with the extensible tag. The extension adds 2 + 2 + 4 + 16
    // bytes, so the body is 40 bytes long when `more` is 0.
    Bytes body = FmtBody(0xFFFE, channels, rate, bits);
    // The size field is written as given and not derived from the body, so a case can make the two
    // disagree: 21 here still leaves a body of 40 bytes.
    AppendLE16(&body, extension);
    AppendLE16(&body, valid_bits);
    // Mask 3 is front left and right, 4 is front centre. The six-channel case gets 4 as well,
    // which does no harm because ReadFormatChunk does not look at the mask.
    AppendLE32(&body, channels == 2 ? 3 : 4);
    // These bytes must equal the last 14 of PCM_SUBFORMAT in format_chunk.cpp. Otherwise the float
    // case would be refused as an unknown subformat instead of as float samples.
    const unsigned char guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    AppendLE16(&body, subformat);
    body.insert(body.end(), guid_tail, guid_tail + 14);
    body.insert(body.end(), more, 0x42);
    return body;
}

// One "fmt " chunk and the outcome expected of it. Refused cases carry block_align 0, which is
// never divided by because the test moves on before using it.
struct FormatCase {
    const char* name;
    Bytes fmt;  // the whole "fmt " chunk
    int32_t error;
    const char* reason;  // for refusals
    uint16_t block_align;
};

// The refusals pin the order of the checks as well as the texts. 12 bits still gives a block of at
// least one byte and is an unsupported depth, while 4 bits gives block align 0 and is an invalid
// file. The ADPCM record also has 4 bits but is refused for its tag, which is looked at first.
std::vector<FormatCase> FormatCases() {
    // Used whole, and cut to 38 bytes for the chunk that ends inside its GUID.
    const Bytes ext24 = ExtensibleBody(2, 96000, 24, 24);
    // In the accepted cases the block follows the container size and not the valid bits: 20 valid
    // bits in 24-bit stereo still make 2 * 3 = 6 bytes. The extensions of 24 and 23 bytes make
    // bodies of 42 and 41 bytes; the second gets a pad byte that must be skipped to find "data".
    return {
        {"extensible 24-bit stereo", WavChunk("fmt ", ext24), 0, "", 6},
        {"extensible 16-bit mono", WavChunk("fmt ", ExtensibleBody(1, 48000, 16, 16)), 0, "", 2},
        {"extensible 8-bit", WavChunk("fmt ", ExtensibleBody(2, 8000, 8, 8)), 0, "", 2},
        {"20 valid bits in 24", WavChunk("fmt ", ExtensibleBody(2, 44100, 24, 20)), 0, "", 6},
        {"1 valid bit", WavChunk("fmt ", ExtensibleBody(1, 44100, 16, 1)), 0, "", 2},
        {"longer extension", WavChunk("fmt ", ExtensibleBody(2, 44100, 16, 16, 24, 1, 2)), 0, "",
         4},
        {"odd extension with pad", WavChunk("fmt ", ExtensibleBody(1, 44100, 16, 16, 23, 1, 1)),
         0, "", 2},
        {"float subformat", WavChunk("fmt ", ExtensibleBody(2, 44100, 32, 32, 22, 3)),
         ERROR_INVALID_INPUT_FILE, "unsupported WAV: 32-bit float samples", 0},
        {"A-law subformat", WavChunk("fmt ", ExtensibleBody(1, 8000, 8, 8, 22, 6)),
         ERROR_INVALID_INPUT_FILE,
         "unsupported WAV: extensible format of subformat 0x0006 (PCM only)", 0},
        {"extension size 21", WavChunk("fmt ", ExtensibleBody(2, 44100, 16, 16, 21)),
         ERROR_INVALID_INPUT_FILE,
         "damaged WAV: the extensible \"fmt \" chunk is too short for its extension (40 bytes)", 0},
        {"chunk of 38 bytes",
         WavChunk("fmt ", Bytes(ext24.begin(), ext24.begin() + 38)), ERROR_INVALID_INPUT_FILE,
         "damaged WAV: the extensible \"fmt \" chunk is too short for its extension (38 bytes)", 0},
        {"no valid bits", WavChunk("fmt ", ExtensibleBody(2, 44100, 24, 0)),
         ERROR_INVALID_INPUT_FILE, "damaged WAV: 0 valid bits in 24-bit samples", 0},
        {"more valid bits than the container", WavChunk("fmt ", ExtensibleBody(2, 44100, 16, 17)),
         ERROR_INVALID_INPUT_FILE, "damaged WAV: 17 valid bits in 16-bit samples", 0},
        {"extensible 6 channels", WavChunk("fmt ", ExtensibleBody(6, 48000, 16, 16)),
         ERROR_INPUT_FILE_UNSUPPORTED_CHANNEL_COUNT,
         "unsupported WAV: 6 channels (mono and stereo only)", 0},
        {"extensible 32 bits", WavChunk("fmt ", ExtensibleBody(2, 48000, 32, 32)),
         ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH, "unsupported WAV: 32 bits per sample", 0},
        {"extensible 12 bits", WavChunk("fmt ", ExtensibleBody(1, 48000, 12, 12)),
         ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH, "unsupported WAV: 12 bits per sample", 0},
        {"PCM 3 channels", WavChunk("fmt ", FmtBody(1, 3, 44100, 16)),
         ERROR_INPUT_FILE_UNSUPPORTED_CHANNEL_COUNT,
         "unsupported WAV: 3 channels (mono and stereo only)", 0},
        {"PCM 32 bits", WavChunk("fmt ", FmtBody(1, 2, 44100, 32)),
         ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH, "unsupported WAV: 32 bits per sample", 0},
        {"PCM float tag", WavChunk("fmt ", FmtBody(3, 1, 44100, 64)), ERROR_INVALID_INPUT_FILE,
         "unsupported WAV: 64-bit float samples", 0},
        {"ADPCM tag", WavChunk("fmt ", FmtBody(2, 1, 44100, 4, 2)), ERROR_INVALID_INPUT_FILE,
         "unsupported WAV: format tag 0x0002 (PCM only)", 0},
        {"no channels", WavChunk("fmt ", FmtBody(1, 0, 44100, 16)), ERROR_INVALID_INPUT_FILE,
         "unsupported WAV: 0 channels (mono and stereo only)", 0},
        {"4 bits", WavChunk("fmt ", FmtBody(1, 1, 44100, 4)), ERROR_INVALID_INPUT_FILE,
         "unsupported WAV: 4 bits per sample", 0},
    };
}

// Every format case, as a file and through a pipe: accepted ones give the
// plain PCM record and the file's own bytes; refused ones their reason.
TEST(WavFormats, ExtensibleAndRefusedRecords) {
    ScratchDir dir;
    for (const FormatCase& c : FormatCases()) {
        // 60 bytes divide evenly by the accepted block sizes 2, 4 and 6, giving 30, 15 and 10
        // blocks.
        const Bytes audio = Audio(60);
        // The LIST chunk in front moves "fmt " away from its usual offset, so the source has to
        // walk the chunks to find it.
        const Bytes file = RiffWave({WavChunk("LIST", Audio(10)), c.fmt, WavChunk("data", audio)});
        for (bool pipe : {false, true}) {
            const std::string label = std::string(c.name) + (pipe ? " (pipe)" : " (file)");
            Opened o = pipe ? OpenPipe(file) : OpenFile(dir, file);
            // Both ways of opening must give the same code. A mismatch ends the test, since the
            // checks below depend on the outcome.
            ASSERT_EQ(o.error, c.error) << label;
            if (c.error != 0) {
                EXPECT_STREQ(o.source->GetRefusalReason(), c.reason) << label;
                continue;
            }
            EXPECT_STREQ(o.source->GetRefusalReason(), "") << label;
            // The file may say 0xFFFE with an extension; the caller still sees tag 1 and no extra
            // bytes.
            EXPECT_EQ(o.format.wFormatTag, 1) << label;
            EXPECT_EQ(o.format.cbSize, 0) << label;
            EXPECT_EQ(o.format.nBlockAlign, c.block_align) << label;
            EXPECT_EQ(o.total_blocks, 60 / c.block_align) << label;
            // The header is everything before the audio. For the 24-bit stereo case that is 12 +
            // 18 + 48 + 8 = 86 bytes of a 146-byte file. A pipe cannot go back to it and reports
            // -1.
            EXPECT_EQ(o.header_bytes, pipe ? -1 : static_cast<int32_t>(file.size() - 60)) << label;
            if (!pipe) {
                Bytes header(static_cast<size_t>(o.header_bytes));
                // Reading the header comes before the audio on purpose: ReadBlocks below must
                // still start at the first block.
                ASSERT_EQ(o.source->ReadHeader(header.data()), 0) << label;
                EXPECT_EQ(header, Bytes(file.begin(), file.end() - 60)) << label;
            }
            Bytes got(60);
            int32_t blocks = 0;
            ASSERT_EQ(o.source->ReadBlocks(got.data(), 60 / c.block_align, &blocks), 0) << label;
            EXPECT_EQ(got, audio) << label;
        }
    }
}

// One byte stream and what must come out of it. The announced and the delivered length are
// separate fields because they differ when the input ends early: 100 blocks announced, 396 bytes
// delivered.
struct StreamCase {
    const char* name;
    Bytes bytes;
    int32_t error;
    // Also set for one accepted case, where the damage is met only while the audio is being read.
    const char* reason;
    bool open_length;
    int32_t total_blocks;  // announced: 0 for an open length
    size_t audio_bytes;    // what the stream delivers as whole blocks
};

// `data_size` goes into the size field and `audio` bytes really follow, so the two can disagree.
// `before` has to bring the "fmt " chunk. `after` is appended behind the finished RIFF, whose size
// field does not count it.
Bytes Stream(uint32_t data_size, size_t audio, const Bytes& after = {},
             const std::vector<Bytes>& before = {}) {
    std::vector<Bytes> chunks = before;
    chunks.push_back(WavChunkWithSize("data", data_size, Audio(audio)));
    Bytes out = RiffWave(chunks);
    AppendBytes(&out, after);
    return out;
}

std::vector<StreamCase> StreamCases() {
    const Bytes fmt16 = WavChunk("fmt ", FmtBody(1, 2, 44100, 16));
    const Bytes fmt24 = WavChunk("fmt ", ExtensibleBody(2, 44100, 24, 24));
    const Bytes list = WavChunk("LIST", Audio(26));
    // An ID3v1 tag is 128 bytes long and starts with "TAG".
    Bytes id3 = TextBytes("TAG");
    id3.resize(128, 0x20);
    // A placeholder is 0x7FFFF000 rounded down to whole blocks: 2147479552 is a multiple of 4, but
    // 6-byte blocks bring it to 2147479548, or 0x7FFFEFFC. With an open length, 603 bytes in
    // 6-byte blocks are 100 blocks and 3 bytes for the trailer, while 5 bytes hold no block and
    // are refused.
    return {
        {"canonical", Stream(400, 400, {}, {fmt16}), 0, "", false, 100, 400},
        {"chunks before and between",
         Stream(400, 400, {}, {list, fmt16, WavChunk("fact", Audio(4))}), 0, "", false, 100, 400},
        {"odd chunk with its pad", Stream(400, 400, {}, {WavChunk("junk", Audio(3)), fmt16}), 0, "",
         false, 100, 400},
        {"18-byte fmt", Stream(400, 400, {}, {WavChunk("fmt ", FmtBody(1, 2, 44100, 16, 2))}), 0,
         "", false, 100, 400},
        {"known length, then LIST and ID3v1",
         Stream(400, 400, [&] { Bytes b = list; AppendBytes(&b, id3); return b; }(), {fmt16}), 0,
         "", false, 100, 400},
        {"size 0xFFFFFFFF", Stream(0xFFFFFFFFu, 4000, {}, {fmt16, list}), 0, "", true, 0, 4000},
        {"size 2^31", Stream(0x80000000u, 400, {}, {fmt16}), 0, "", true, 0, 400},
        {"size 0", Stream(0, 400, {}, {fmt16}), 0, "", true, 0, 400},
        {"placeholder", Stream(0x7FFFF000u, 400, {}, {fmt16}), 0, "", true, 0, 400},
        {"placeholder in 6-byte blocks", Stream(0x7FFFEFFCu, 600, {}, {fmt24}), 0, "", true, 0,
         600},
        {"open length cut inside a block", Stream(0xFFFFFFFFu, 603, {}, {fmt24}), 0, "", true, 0,
         600},
        {"open length, one block", Stream(0xFFFFFFFFu, 4, {}, {fmt16}), 0, "", true, 0, 4},
        {"open length, less than a block", Stream(0xFFFFFFFFu, 5, {}, {fmt24}),
         ERROR_INPUT_FILE_TOO_SMALL, "WAV without audio: the input ends before one whole block",
         true, 0, 0},
        {"open length, no audio", Stream(0, 0, {}, {fmt16}), ERROR_INPUT_FILE_TOO_SMALL,
         "WAV without audio: the input ends before one whole block", true, 0, 0},
        {"known length, ends early", Stream(400, 398, {}, {fmt16}), 0,
         "damaged WAV: the input ends inside the chunk \"data\"", false, 100, 396},
        {"partial block", Stream(401, 401, {}, {fmt16}), ERROR_INVALID_INPUT_FILE,
         "damaged WAV: 401 bytes of audio are not a whole number of 4-byte blocks", false, 0, 0},
        {"ends inside a chunk",
         [&] {
             Bytes b = Stream(4, 4, {}, {WavChunk("LIST", Audio(40)), fmt16});
             // 12 bytes of RIFF header and 8 of chunk header leave 10 of the 40 LIST bytes, so the
             // cut falls inside the chunk.
             b.resize(30);
             return b;
         }(),
         ERROR_IO_READ, "damaged WAV: the file ends inside the chunk \"LIST\"", false, 0, 0},
        {"no data chunk", RiffWave({fmt16, list}), ERROR_IO_READ,
         "damaged WAV: the file ends before the chunk \"data\"", false, 0, 0},
        {"chunk of 2^31 bytes",
         Stream(4, 4, {}, {WavChunkWithSize("junk", 0x80000000u, {}), fmt16}),
         ERROR_INVALID_INPUT_FILE, "damaged WAV: the chunk \"junk\" claims 2147483648 bytes", false,
         0, 0},
        {"not WAVE", [] { Bytes b = Stream(4, 4, {}, {WavChunk("fmt ", FmtBody(1, 2, 44100, 16))});
                          // Offset 8 is the form type behind "RIFF" and its size; the rest of the
                          // file stays well formed.
                          std::memcpy(b.data() + 8, "AVI ", 4); return b; }(),
         ERROR_INVALID_INPUT_FILE, "not a WAV file (no RIFF/WAVE header)", false, 0, 0},
    };
}

// Through a pipe: the whole blocks come out as audio, and everything after
// them (a cut block, chunks, a tag) as the stream's trailer.
TEST(WavStreams, AudioAndWhatFollowsIt) {
    for (const StreamCase& c : StreamCases()) {
        Opened o = OpenPipe(c.bytes);
        ASSERT_EQ(o.error, c.error) << c.name;
        if (c.error != 0) {
            EXPECT_STREQ(o.source->GetRefusalReason(), c.reason) << c.name;
            int32_t blocks = 0;
            unsigned char byte = 0;
            // A refused source must answer with an error before it writes anything, so one byte of
            // buffer is enough.
            EXPECT_EQ(o.source->ReadBlocks(&byte, 1, &blocks), ERROR_UNDEFINED) << c.name;
            continue;
        }
        EXPECT_TRUE(o.source->IsStream()) << c.name;
        EXPECT_EQ(o.source->HasOpenLength(), c.open_length) << c.name;
        EXPECT_EQ(o.header_bytes, -1) << c.name;
        // Stays 0 even when a LIST chunk and a tag follow the audio. What follows is learnt only
        // by reading on, through ReadStreamTrailer.
        EXPECT_EQ(o.trailer_bytes, 0) << c.name;
        EXPECT_EQ(o.total_blocks, c.total_blocks) << c.name;

        // Pulled in small uneven pieces, as many as are asked for, until dry.
        Bytes audio;
        const int32_t align = o.format.nBlockAlign;
        // The piece size runs 1, 2, up to 7 and starts over, so requests fall at shifting places
        // in the data. 100 blocks end with a request for 6 that yields 1, then one that yields 0.
        // A short count is therefore not taken as the end; only 0 is.
        for (int32_t piece = 1;; piece = piece % 7 + 1) {
            Bytes buffer(static_cast<size_t>(piece * align));
            // Starts at -1 so that a count left unset fails the check below.
            int32_t blocks = -1;
            ASSERT_EQ(o.source->ReadBlocks(buffer.data(), piece, &blocks), 0) << c.name;
            ASSERT_GE(blocks, 0) << c.name;
            ASSERT_LE(blocks, piece) << c.name;
            if (blocks == 0) break;
            audio.insert(audio.end(), buffer.begin(), buffer.begin() + blocks * align);
        }
        EXPECT_EQ(audio.size(), c.audio_bytes) << c.name;
        // Asked after the last read, because a stream that ends early can only be noticed on
        // reaching its end.
        EXPECT_STREQ(o.source->GetRefusalReason(), c.reason) << c.name;
        std::vector<unsigned char> trailer;
        // The limit of 1 MiB is far above what these cases leave over; the largest trailer is 34 +
        // 128 = 162 bytes.
        ASSERT_EQ(o.source->ReadStreamTrailer(&trailer, 1 << 20), 0) << c.name;
        // Audio and trailer together are every byte after the "data" header.
        Bytes rest = audio;
        AppendBytes(&rest, trailer);
        // Keeps the iterator arithmetic below from stepping in front of the first byte.
        ASSERT_LE(rest.size(), c.bytes.size()) << c.name;
        EXPECT_EQ(rest, Bytes(c.bytes.end() - rest.size(), c.bytes.end())) << c.name;
        // Matching the tail of the input is not enough, as a result lacking its first bytes would
        // match too. The chunk header must therefore stand 8 bytes earlier: the canonical case has
        // 444 bytes, its audio starts at 44 and "data" at 36.
        const size_t data_at = c.bytes.size() - rest.size();
        EXPECT_EQ(std::memcmp(c.bytes.data() + data_at - 8, "data", 4), 0) << c.name;
    }
}

// 5000 bytes follow the audio and the limit is 4999, so a single byte too many must already give
// the error.
TEST(WavStreams, TrailerBeyondTheLimitIsRefused) {
    Bytes after(5000, 0x33);
    Opened o = OpenPipe(Stream(400, 400, after, {WavChunk("fmt ", FmtBody(1, 2, 44100, 16))}));
    ASSERT_EQ(o.error, 0);
    Bytes audio(400);
    int32_t blocks = 0;
    // All 100 blocks are taken first, because the trailer begins where the audio ends.
    ASSERT_EQ(o.source->ReadBlocks(audio.data(), 100, &blocks), 0);
    std::vector<unsigned char> trailer;
    EXPECT_EQ(o.source->ReadStreamTrailer(&trailer, 4999), ERROR_INPUT_FILE_TOO_LARGE);
}

// On a regular file the rules of files hold: sizes of 2^31 or more and the
// placeholder larger than the file run to its end; other sizes larger than
// the file are damage.
TEST(WavFiles, DataSizesLargerThanTheFile) {
    ScratchDir dir;
    const Bytes fmt16 = WavChunk("fmt ", FmtBody(1, 2, 44100, 16));
    const Bytes fmt24 = WavChunk("fmt ", ExtensibleBody(2, 44100, 24, 24));
    // The same bytes can fare differently here than through a pipe. 603 bytes in 6-byte blocks are
    // refused instead of leaving 3 for the trailer, and size 0 means no audio instead of an open
    // length. 0x7FFFEFFC counts as a placeholder for 6-byte blocks only; with 4-byte blocks it is
    // an ordinary size that the file does not hold.
    struct Case {
        const char* name;
        Bytes file;
        int32_t error;
        int32_t total_blocks;
        const char* reason;
    } cases[] = {
        {"placeholder", Stream(0x7FFFF000u, 400, {}, {fmt16}), 0, 100, ""},
        {"placeholder in 6-byte blocks", Stream(0x7FFFEFFCu, 600, {}, {fmt24}), 0, 100, ""},
        {"0x7FFFEFFC in 4-byte blocks", Stream(0x7FFFEFFCu, 400, {}, {fmt16}), ERROR_IO_READ, 0,
         "damaged WAV: the file ends inside the chunk \"data\" (2147479548 bytes announced, 400 "
         "present)"},
        {"one more than present", Stream(404, 400, {}, {fmt16}), ERROR_IO_READ, 0,
         "damaged WAV: the file ends inside the chunk \"data\" (404 bytes announced, 400 present)"},
        {"rest of the file cut inside a block", Stream(0xFFFFFFFFu, 603, {}, {fmt24}),
         ERROR_INVALID_INPUT_FILE, 0,
         "damaged WAV: 603 bytes of audio are not a whole number of 6-byte blocks"},
        {"size 0 on a file", Stream(0, 0, {}, {fmt16}), 0, 0, ""},
    };
    for (const Case& c : cases) {
        Opened o = OpenFile(dir, c.file);
        ASSERT_EQ(o.error, c.error) << c.name;
        // Compared for accepted files too, where the reason must be empty.
        EXPECT_STREQ(o.source->GetRefusalReason(), c.reason) << c.name;
        if (c.error == 0) {
            EXPECT_FALSE(o.source->IsStream()) << c.name;
            EXPECT_EQ(o.total_blocks, c.total_blocks) << c.name;
            // Data that runs to the end of the file leaves nothing behind it.
            EXPECT_EQ(o.trailer_bytes, 0) << c.name;
        }
    }
}

}  // namespace
