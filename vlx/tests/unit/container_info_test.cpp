// The compressed-file reader on hand-built containers: every INFO answer,
// the descriptor search behind leading junk, and the refusal of headers
// whose counts do not fit the file.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container/compressed_format.h"
#include "container/corq_info.h"
#include "io/error_codes.h"
#include "tag/file_tag.h"
#include "unit/container_test_files.h"
#include "wav/wave_format.h"

namespace {

using vlxtest::Bytes;

// A container with placeholder frame bytes: the reader never decodes them.
struct Container {
    // Placed before the magic. Seek entries do not count these bytes, but the positions the reader
    // reports do.
    Bytes junk;
    uint16_t version = 3960;
    uint16_t level = 2000;
    // The value 22 is 2 + 4 + 16 and brings both optional fields, peak level and seek count, so
    // the header is 40 bytes long. With 2 alone it is 32 bytes.
    uint16_t flags = 22;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    int32_t stored_header = 44;  // bytes of stored WAV header (flag 32 clear)
    int32_t trailer = 0;
    // Compressed size of each frame. The number of elements is also the default for the frame
    // count and the seek entry count.
    std::vector<int32_t> frame_bytes = {40, 40, 24};
    uint32_t final_blocks = 1000;
    int32_t peak = 12345;
    int32_t entries = -1;        // -1: as many as frames
    int32_t total_frames = -1;   // -1: as many as frames
    // Changes only the number written in the header, while stored_header still decides how many
    // bytes are laid out. This lets a test make the header disagree with the file. The
    // entries_field member does the same for the seek count.
    int32_t header_field = -1;   // -1: stored_header
    int64_t entries_field = -1;  // -1: entries as laid out
    Bytes tag;
    // Applied by frame index, and frames past the end of this vector get no shift. A negative
    // value moves an entry backwards.
    std::vector<int64_t> entry_shift;  // added to the seek entries

    // Lays out the junk, the fixed fields, the optional fields, the stored WAV header, the seek
    // table, the frames, the trailer and the tag, in that order. By default the table starts at
    // 84, the frames at 96, 136 and 176, and the file ends at 200.
    Bytes Build() const {
        const int32_t frames = static_cast<int32_t>(frame_bytes.size());
        const int32_t e = entries < 0 ? frames : entries;
        Bytes out = junk;
        out.insert(out.end(), {'V', 'L', 'X', ' '});
        vlxtest::Put16(out, version);
        vlxtest::Put16(out, level);
        vlxtest::Put16(out, flags);
        vlxtest::Put16(out, channels);
        vlxtest::Put32(out, rate);
        vlxtest::Put32(out, static_cast<uint32_t>(header_field < 0 ? stored_header : header_field));
        vlxtest::Put32(out, static_cast<uint32_t>(trailer));
        vlxtest::Put32(out, static_cast<uint32_t>(total_frames < 0 ? frames : total_frames));
        vlxtest::Put32(out, final_blocks);
        if (flags & FORMAT_FLAG_HAS_PEAK_LEVEL) vlxtest::Put32(out, static_cast<uint32_t>(peak));
        if (flags & FORMAT_FLAG_HAS_SEEK_COUNT)
            vlxtest::Put32(out, static_cast<uint32_t>(entries_field < 0 ? e : entries_field));
        if (!(flags & FORMAT_FLAG_NO_WAV_HEADER))
            for (int32_t i = 0; i < stored_header; i++) out.push_back(static_cast<uint8_t>(i + 1));
        // Remembered because the table is reserved as zeros first and filled in later, when the
        // start of each frame is known.
        const size_t table_at = out.size();
        // Versions up to 3800 have one more byte per entry, stored in a block after all the 4-byte
        // entries.
        out.resize(out.size() + 4 * static_cast<size_t>(e) + (version <= 3800 ? e : 0), 0);
        for (int32_t i = 0; i < frames; i++) {
            const int64_t shift = i < static_cast<int32_t>(entry_shift.size()) ? entry_shift[i] : 0;
            // At this point the output ends where frame i is about to begin, so its size minus the
            // junk is the frame position counted from the magic.
            const uint32_t entry = static_cast<uint32_t>(out.size() - junk.size() + shift);
            // A frame without a slot in the table still gets its bytes, but no entry.
            if (i < e) {
                for (int b = 0; b < 4; b++) out[table_at + 4 * i + b] = static_cast<uint8_t>(entry >> (8 * b));
                // A different value per frame, so a test can tell which frame a seek bit was read
                // for: frame 1 gives 0xA1.
                if (version <= 3800) out[table_at + 4 * e + i] = static_cast<uint8_t>(0xA0 + i);
            }
            // Each frame has its own fill byte, and the trailer below uses another pattern, so a
            // copy taken from the wrong place does not match.
            out.insert(out.end(), static_cast<size_t>(frame_bytes[i]), static_cast<uint8_t>(0x55 + i));
        }
        for (int32_t i = 0; i < trailer; i++) out.push_back(static_cast<uint8_t>(0xC0 ^ i));
        out.insert(out.end(), tag.begin(), tag.end());
        return out;
    }
};

// An ID3v1 tag is the last 128 bytes of a file and starts with TAG. The trailer and the last frame
// therefore end 128 bytes before the end of the file.
Bytes Id3v1Block() {
    Bytes block(128, ' ');
    std::memcpy(block.data(), "TAG", 3);
    return block;
}

class InfoTest : public vlxtest::ScratchDir {
protected:
    // Writes the container and opens it; `error` gets the construction error.
    std::unique_ptr<CORQInfo> Open(const Container& c, int32_t* error, CFileTag* tag = nullptr) {
        vlxtest::WriteFileBytes(Path("file.orq"), c.Build());
        return std::make_unique<CORQInfo>(error, Path("file.orq").c_str(), tag);
    }
    // Returns the object even when opening failed, because an ASSERT cannot be used in a function
    // that returns a value. The test then goes on with failing queries.
    std::unique_ptr<CORQInfo> OpenOk(const Container& c) {
        int32_t error = -7;
        auto info = Open(c, &error);
        EXPECT_EQ(0, error);
        return info;
    }
};

TEST_F(InfoTest, PlainValuesOfAThreeFrameFile) {
    Container c;
    c.trailer = 10;
    c.tag = Id3v1Block();
    auto info = OpenOk(c);
    const int32_t file_bytes = static_cast<int32_t>(c.Build().size());
    const int32_t total_blocks = 2 * 294912 + 1000;  // 590,824
    // Truncated, not rounded: 590,824 blocks at 44,100 per second are 13,397.37 ms and give 13397.
    const int32_t length_ms = static_cast<int32_t>(total_blocks * 1000.0 / 44100);
    struct Row {
        int32_t id;
        InfoValue expected;
    };
    // The file is 200 + 10 + 128 = 338 bytes. The decompressed bitrate is 44,100 x 4 x 8 / 1000 =
    // 1411.2, cut to 1411. The last two ids are expected to give -1.
    const Row rows[] = {
        {INFO_VERSION, 3960},
        {INFO_COMPRESSION_LEVEL, 2000},
        {INFO_FORMAT_FLAGS, 22},
        {INFO_SAMPLE_RATE, 44100},
        {INFO_BITS_PER_SAMPLE, 16},
        {INFO_BYTES_PER_SAMPLE, 2},
        {INFO_CHANNELS, 2},
        {INFO_BLOCK_ALIGN, 4},
        {INFO_BLOCKS_PER_FRAME, 294912},
        {INFO_FINAL_FRAME_BLOCKS, 1000},
        {INFO_TOTAL_FRAMES, 3},
        {INFO_WAV_HEADER_BYTES, 44},
        {INFO_WAV_TRAILER_BYTES, 10},
        {INFO_WAV_DATA_BYTES, total_blocks * 4},
        {INFO_WAV_TOTAL_BYTES, 44 + total_blocks * 4 + 10},
        {INFO_FILE_BYTES, file_bytes},
        {INFO_TOTAL_BLOCKS, 590824},
        {INFO_LENGTH_MS, length_ms},
        {INFO_AVERAGE_BITRATE, static_cast<int32_t>(file_bytes * 8.0 / length_ms)},
        {INFO_DECOMPRESSED_BITRATE, 1411},
        {INFO_PEAK_LEVEL, 12345},
        {999, -1},
        {1031, -1},
    };
    for (const Row& row : rows) EXPECT_EQ(row.expected, info->GetInfo(row.id)) << "id " << row.id;
}

TEST_F(InfoTest, DerivedLengthsAndBitDepths) {
    struct Row {
        uint16_t flags;
        uint16_t channels;
        uint32_t rate;
        uint32_t final_blocks;
        InfoValue bits, align, length_ms, decompressed_bitrate;
    };
    // Bit 1 means 8-bit audio and bit 8 means 24-bit. The last row sets both, and 8-bit wins. Its
    // bitrate of 352.8 is cut to 352. In the first row 589,824 + 8,000 blocks at 8,000 per second
    // give 74,728 ms.
    const Row rows[] = {
        {22 | 1, 1, 8000, 8000, 8, 1, 2 * 294912 * 1000LL / 8000 + 1000, 64},
        {22 | 8, 2, 48000, 1, 24, 6, static_cast<InfoValue>((2 * 294912 + 1) * 1000.0 / 48000), 2304},
        {22 | 9, 1, 44100, 10, 8, 1, static_cast<InfoValue>((2 * 294912 + 10) * 1000.0 / 44100), 352},
    };
    for (const Row& row : rows) {
        Container c;
        c.flags = row.flags;
        c.channels = row.channels;
        c.rate = row.rate;
        c.final_blocks = row.final_blocks;
        auto info = OpenOk(c);
        EXPECT_EQ(row.bits, info->GetInfo(INFO_BITS_PER_SAMPLE)) << row.flags;
        EXPECT_EQ(row.align, info->GetInfo(INFO_BLOCK_ALIGN)) << row.flags;
        EXPECT_EQ(row.length_ms, info->GetInfo(INFO_LENGTH_MS)) << row.flags;
        EXPECT_EQ(row.decompressed_bitrate, info->GetInfo(INFO_DECOMPRESSED_BITRATE)) << row.flags;
    }
}

// With a single frame the final frame is also the first, so the total is final_blocks alone and no
// full frame may be added.
TEST_F(InfoTest, OneSecondAtFullRate) {
    Container c;
    c.frame_bytes = {100};
    c.final_blocks = 44100;
    auto info = OpenOk(c);
    EXPECT_EQ(44100, info->GetInfo(INFO_TOTAL_BLOCKS));
    EXPECT_EQ(1000, info->GetInfo(INFO_LENGTH_MS));
    EXPECT_EQ(static_cast<InfoValue>(c.Build().size() * 8 / 1000), info->GetInfo(INFO_AVERAGE_BITRATE));
}

TEST_F(InfoTest, PerFrameQueries) {
    Container c;
    c.trailer = 7;
    c.tag = Id3v1Block();
    c.frame_bytes = {400, 300, 96};
    auto info = OpenOk(c);
    // 40 bytes of header, 44 of stored WAV header and three 4-byte seek entries make 96.
    const InfoValue first = 40 + 44 + 4 * 3;
    EXPECT_EQ(first, info->GetInfo(INFO_SEEK_BYTE, 0));
    EXPECT_EQ(first + 400, info->GetInfo(INFO_SEEK_BYTE, 1));
    EXPECT_EQ(first + 700, info->GetInfo(INFO_SEEK_BYTE, 2));
    // Outside the valid range a seek position is 0, while the frame size and block count queries
    // below give -1.
    EXPECT_EQ(0, info->GetInfo(INFO_SEEK_BYTE, 3));
    EXPECT_EQ(0, info->GetInfo(INFO_SEEK_BYTE, -1));
    // The last frame ends in front of the WAV trailer and the tag.
    const InfoValue bytes[] = {400, 300, 96};
    const InfoValue blocks[] = {294912, 294912, 1000};
    for (int f = 0; f < 3; f++) {
        EXPECT_EQ(bytes[f], info->GetInfo(INFO_FRAME_BYTES, f)) << f;
        EXPECT_EQ(blocks[f], info->GetInfo(INFO_FRAME_BLOCKS, f)) << f;
        // Integer division, as in the expected bitrate. The last frame lasts 22 ms, so 96 x 8 / 22
        // gives 34. The full frames last 6687 ms, and their bitrate comes out as 0.
        const InfoValue ms = blocks[f] * 1000 / 44100;
        EXPECT_EQ(bytes[f] * 8 / ms, info->GetInfo(INFO_FRAME_BITRATE, f)) << f;
    }
    for (InfoValue outside : {-1, 3}) {
        EXPECT_EQ(-1, info->GetInfo(INFO_FRAME_BYTES, outside));
        EXPECT_EQ(-1, info->GetInfo(INFO_FRAME_BLOCKS, outside));
        EXPECT_EQ(0, info->GetInfo(INFO_FRAME_BITRATE, outside));
        EXPECT_EQ(0, info->GetInfo(INFO_SEEK_BIT, outside));
    }
    EXPECT_EQ(0, info->GetInfo(INFO_SEEK_BIT, 0));  // no seek bits after 3800
}

// The frame length is not stored in the file. It follows from the version and, for some versions,
// from the level, and a wrong choice would shift the total length and the block count of each
// frame.
TEST_F(InfoTest, BlocksPerFrameFollowsVersionAndLevel) {
    struct Row {
        uint16_t version, level;
        InfoValue blocks_per_frame;
    };
    // The pairs 3950/3949 and 3800/3799 sit on both sides of a border. Level 4000 gives longer
    // frames at 3850 and 3800, makes no difference at 3900, and no longer helps at 3799.
    const Row rows[] = {
        {3960, 2000, 294912}, {3950, 1000, 294912}, {3949, 2000, 73728}, {3900, 4000, 73728},
        {3900, 2000, 73728},  {3850, 4000, 73728},  {3850, 2000, 9216},  {3800, 4000, 73728},
        {3799, 4000, 9216},   {3700, 3000, 9216},
    };
    for (const Row& row : rows) {
        Container c;
        c.version = row.version;
        c.level = row.level;
        auto info = OpenOk(c);
        EXPECT_EQ(row.blocks_per_frame, info->GetInfo(INFO_BLOCKS_PER_FRAME)) << row.version;
        EXPECT_EQ(2 * row.blocks_per_frame + 1000, info->GetInfo(INFO_TOTAL_BLOCKS)) << row.version;
        // Old files carry one seek bit byte per frame after the table.
        EXPECT_EQ(row.version <= 3800 ? 0xA1 : 0, info->GetInfo(INFO_SEEK_BIT, 1)) << row.version;
        // Frame 1 starts after the 40 bytes of frame 0. The extra seek bit bytes move it from 136
        // to 139. Version 3800 itself still has them.
        EXPECT_EQ(row.version <= 3800 ? 40 + 44 + 5 * 3 + 40 : 40 + 44 + 4 * 3 + 40,
                  info->GetInfo(INFO_SEEK_BYTE, 1))
            << row.version;
    }
}

// Without a stored seek count, only the total frame count tells how long the table is. The header
// shrinks by 8 bytes, so the first frame starts at 88.
TEST_F(InfoTest, OptionalFieldsMayBeAbsent) {
    Container c;
    c.flags = 2;  // neither peak level nor seek count
    auto info = OpenOk(c);
    EXPECT_EQ(-1, info->GetInfo(INFO_PEAK_LEVEL));
    EXPECT_EQ(32 + 44 + 4 * 3, info->GetInfo(INFO_SEEK_BYTE, 0));
    EXPECT_EQ(3, info->GetInfo(INFO_TOTAL_FRAMES));
}

// The descriptor may sit behind zeros, an ID3v2 tag or arbitrary bytes. Seek positions are stored
// relative to it, so the reader has to add the junk length to each one.
TEST_F(InfoTest, JunkInFrontIsSkipped) {
    struct Row {
        const char* name;
        Bytes junk;
        InfoValue junk_bytes;
    };
    Bytes id3(10, 0);
    std::memcpy(id3.data(), "ID3", 3);
    id3[3] = 3;
    // Each size byte carries 7 bits: 7 x 128 + 104 = 1000. The size excludes the 10-byte tag
    // header.
    id3[8] = 1000 >> 7;  // size field 1000 in 7-bit groups
    id3[9] = 1000 & 0x7F;
    Bytes id3_padded = id3;
    id3_padded.resize(10 + 1000 + 3, 0);  // tag body, then 3 zero bytes
    // Setting the lowest bit keeps zeros out of the tag body, so the only zeros after it are the
    // three padding bytes.
    for (size_t i = 10; i < 1010; i++) id3_padded[i] = static_cast<uint8_t>(i | 1);
    Bytes id3_footer = id3;
    // This flag announces a 10-byte footer that the size field does not count, giving 10 + 1000 +
    // 10 = 1020 bytes.
    id3_footer[5] = 0x10;
    id3_footer.resize(10 + 1000 + 10, 0x11);
    Bytes noise(5000);
    // Neighbouring bytes differ by 31 modulo 256, which the letters V and L do not, so the magic
    // cannot appear inside the noise by chance.
    for (size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<uint8_t>(i * 31 + 7);
    const Row rows[] = {
        {"zeros", Bytes(100, 0), 100},
        {"id3 without footer", id3_padded, 1013},
        {"id3 with footer", id3_footer, 1020},
        {"other bytes", noise, 5000},
    };
    for (const Row& row : rows) {
        Container c;
        c.junk = row.junk;
        auto info = OpenOk(c);
        EXPECT_EQ(row.junk_bytes + 40 + 44 + 12, info->GetInfo(INFO_SEEK_BYTE, 0)) << row.name;
        EXPECT_EQ(3, info->GetInfo(INFO_TOTAL_FRAMES)) << row.name;
    }
}

TEST_F(InfoTest, StoredHeaderAndTrailerAreCopied) {
    Container c;
    c.trailer = 9;
    c.tag = Id3v1Block();
    auto info = OpenOk(c);
    const Bytes file = c.Build();
    Bytes header(44, 0);
    // The buffer address travels as an integer and its size as the next argument. One byte too few
    // is refused with -1.
    EXPECT_EQ(-1, info->GetInfo(INFO_WAV_HEADER_DATA, reinterpret_cast<InfoValue>(header.data()), 43));
    ASSERT_EQ(0, info->GetInfo(INFO_WAV_HEADER_DATA, reinterpret_cast<InfoValue>(header.data()), 44));
    EXPECT_EQ(Bytes(file.begin() + 40, file.begin() + 84), header);

    Bytes trailer(9, 0);
    EXPECT_EQ(-1, info->GetInfo(INFO_WAV_TRAILER_DATA, reinterpret_cast<InfoValue>(trailer.data()), 8));
    ASSERT_EQ(0, info->GetInfo(INFO_WAV_TRAILER_DATA, reinterpret_cast<InfoValue>(trailer.data()), 9));
    // The trailer lies directly before the 128-byte tag, so the reader must subtract the tag
    // length to find it.
    EXPECT_EQ(Bytes(file.end() - 128 - 9, file.end() - 128), trailer);
}

// When the file stores no WAV header, the reader builds a 44-byte one from the format fields and
// reports 44 as the header size, although the file holds none of those bytes.
TEST_F(InfoTest, NoStoredHeaderGivesACanonicalOne) {
    Container c;
    c.flags = 22 | FORMAT_FLAG_NO_WAV_HEADER;
    c.header_field = 0;
    c.trailer = 6;
    auto info = OpenOk(c);
    EXPECT_EQ(44, info->GetInfo(INFO_WAV_HEADER_BYTES));
    // Filled with a value other than zero, so a header byte that was never written does not pass
    // as a zero.
    Bytes header(44, 0xEE);
    EXPECT_EQ(-1, info->GetInfo(INFO_WAV_HEADER_DATA, reinterpret_cast<InfoValue>(header.data()), 43));
    ASSERT_EQ(0, info->GetInfo(INFO_WAV_HEADER_DATA, reinterpret_cast<InfoValue>(header.data()), 44));
    const uint32_t data_bytes = (2 * 294912 + 1000) * 4;
    EXPECT_EQ(0, std::memcmp(header.data(), "RIFF", 4));
    // A RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36: 2,363,296
    // + 6 + 36 = 2,363,338.
    EXPECT_EQ(data_bytes + 6 + 36, vlxtest::Get32(header, 4));  // counts the trailer
    EXPECT_EQ(0, std::memcmp(header.data() + 8, "WAVEfmt ", 8));
    EXPECT_EQ(2u, vlxtest::Get16(header, 22));
    EXPECT_EQ(44100u, vlxtest::Get32(header, 24));
    EXPECT_EQ(4u, vlxtest::Get16(header, 32));
    EXPECT_EQ(16u, vlxtest::Get16(header, 34));
    EXPECT_EQ(data_bytes, vlxtest::Get32(header, 40));
    // The built header takes no room in the file, so the frames follow the seek table at 52.
    EXPECT_EQ(40 + 12, info->GetInfo(INFO_SEEK_BYTE, 0));

    WaveFormat format{};
    EXPECT_EQ(0, info->GetInfo(INFO_WAVE_FORMAT, reinterpret_cast<InfoValue>(&format)));
    EXPECT_EQ(2, format.nChannels);
    EXPECT_EQ(4, format.nBlockAlign);
    EXPECT_EQ(176400u, format.nAvgBytesPerSec);
}

TEST_F(InfoTest, BorrowedTagIsReportedButTheFileOwnTagPlacesTheTrailer) {
    // A link file lends its tag; the image's own ID3v1 block still ends the image.
    Container c;
    c.trailer = 5;
    c.tag = Id3v1Block();
    // One byte that holds no tag, so the lent tag object and the file's own tag differ in length.
    Bytes link_tag_file = {'x'};
    vlxtest::WriteFileBytes(Path("link.orl"), link_tag_file);
    CFileTag* link_tag = new CFileTag(Path("link.orl").c_str(), true);
    int32_t error = -7;
    auto info = Open(c, &error, link_tag);
    ASSERT_EQ(0, error);
    EXPECT_EQ(reinterpret_cast<InfoValue>(link_tag), info->GetInfo(INFO_TAG_OBJECT));
    const Bytes file = c.Build();
    Bytes trailer(5, 0);
    ASSERT_EQ(0, info->GetInfo(INFO_WAV_TRAILER_DATA, reinterpret_cast<InfoValue>(trailer.data()), 5));
    EXPECT_EQ(Bytes(file.end() - 128 - 5, file.end() - 128), trailer);
    // The last frame ends where the trailer begins. Measured with the lent tag instead, it would
    // come out 128 bytes too long, as 152.
    EXPECT_EQ(24, info->GetInfo(INFO_FRAME_BYTES, 2));
}

TEST_F(InfoTest, CloseFileForgetsEverything) {
    auto info = OpenOk(Container());
    EXPECT_NE(0, info->GetInfo(INFO_FILE_OBJECT));
    EXPECT_NE(0, info->GetInfo(INFO_TAG_OBJECT));
    EXPECT_EQ(0, info->CloseFile());
    // After closing, each query gives -1, even the seek position, which answers 0 for a bad frame
    // index while the file is open.
    EXPECT_EQ(-1, info->GetInfo(INFO_VERSION));
    EXPECT_EQ(-1, info->GetInfo(INFO_SEEK_BYTE, 0));
}

TEST_F(InfoTest, UnreadableFilesAreRefused) {
    struct Row {
        const char* name;
        // Changes the container before it is built, so the layout follows the change. The patch
        // function edits the finished bytes, for values that depend on the final file size.
        void (*change)(Container&);
        void (*patch)(Bytes&);
    };
    auto none = [](Bytes&) {};
    auto keep = [](Container&) {};
    // The unchanged file is 200 bytes long, and several rows miss by the smallest step. Thirty
    // seek entries end at 84 + 120 = 204, while 29 would just fit. A stored header of 161 bytes
    // ends at 201. The third entry moved by 24 points at 200, the end of the file, and the first
    // one moved by -1 points into the seek table.
    const Row rows[] = {
        {"total frames 0 (interrupted compression)", [](Container& c) { c.total_frames = 0; }, none},
        {"more frames than seek entries", [](Container& c) { c.total_frames = 4; }, none},
        {"seek count beyond the file", [](Container& c) { c.entries_field = 0x40000000; }, none},
        {"seek count just past the end", [](Container& c) { c.entries_field = 3 + 27; }, none},
        {"stored header beyond the file", [](Container& c) { c.header_field = 0x7FFFFFF0; }, none},
        {"stored header just past the end", [](Container& c) { c.header_field = 44 + 12 + 104 + 1; }, none},
        {"seek entry beyond the file", [](Container& c) { c.entry_shift = {0, 0, 24}; }, none},
        {"seek entry inside the header", [](Container& c) { c.entry_shift = {-1}; }, none},
        {"seek entry far out", [](Container& c) { c.entry_shift = {0, 0x7FFF0000}; }, none},
        {"final frame longer than a frame", [](Container& c) { c.final_blocks = 294913; }, none},
        {"three channels", [](Container& c) { c.channels = 3; }, none},
        {"no channels", [](Container& c) { c.channels = 0; }, none},
        {"invalid level", [](Container& c) { c.level = 2500; }, none},
        {"trailer longer than the file", keep,
         [](Bytes& file) {
             // One more than the 104 bytes of frame data, so the trailer would reach back into the
             // seek table.
             const uint32_t lie = static_cast<uint32_t>(file.size() - 84 - 12 + 1);
             for (int b = 0; b < 4; b++) file[20 + b] = static_cast<uint8_t>(lie >> (8 * b));
         }},
        {"restored WAV above 2 GiB",
         [](Container& c) {
             // 2000 frames of 24-bit stereo: 2000 x 294,912 x 6 bytes.
             c.flags = 22 | 8;
             // One-byte frames keep the file near 10 KB while it claims 3,537,180,528 bytes of
             // audio, more than a signed 32-bit size can hold.
             c.frame_bytes.assign(2000, 1);
         },
         none},
    };
    for (const Row& row : rows) {
        Container c;
        row.change(c);
        Bytes file = c.Build();
        row.patch(file);
        vlxtest::WriteFileBytes(Path("bad.orq"), file);
        int32_t error = 0;
        CORQInfo info(&error, Path("bad.orq").c_str());
        EXPECT_EQ(ERROR_INVALID_INPUT_FILE, error) << row.name;
        // A refused object can still be queried, and it answers as if no file were open.
        EXPECT_EQ(-1, info.GetInfo(INFO_VERSION)) << row.name;
    }
}

TEST_F(InfoTest, TruncatedOrMissingFilesAreRefused) {
    const Bytes file = Container().Build();
    // The cuts fall inside the magic, right after it, in the fixed fields, in the peak level (35),
    // in the seek count (39), in the stored header (60) and in the seek table (90 and 95). The
    // frames begin at 96.
    for (size_t length : {0, 3, 4, 20, 35, 39, 60, 90, 95}) {
        vlxtest::WriteFileBytes(Path("cut.orq"), Bytes(file.begin(), file.begin() + length));
        int32_t error = 0;
        CORQInfo info(&error, Path("cut.orq").c_str());
        EXPECT_EQ(ERROR_INVALID_INPUT_FILE, error) << length;
    }
    int32_t error = 0;
    CORQInfo missing(&error, Path("missing.orq").c_str());
    EXPECT_EQ(ERROR_INVALID_INPUT_FILE, error);

    // The magic more than 1 MiB into the file is not looked for.
    Container far;
    far.junk.assign(0x100001, 0x20);
    vlxtest::WriteFileBytes(Path("far.orq"), far.Build());
    CORQInfo far_info(&error, Path("far.orq").c_str());
    EXPECT_EQ(ERROR_INVALID_INPUT_FILE, error);
}

}  // namespace
