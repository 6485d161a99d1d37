// The whole-file operations on real files: round trips of every sample
// format and level, conversion with its tag copy, link files, damaged
// frames, junk in front, and the failure codes.

#include <cstring>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container/decompressor_interface.h"
#include "io/error_codes.h"
#include "operations/decompressor_factory.h"
#include "operations/whole_file_operations.h"
#include "tag/file_tag.h"
#include "unit/container_test_files.h"

namespace {

using vlxtest::Bytes;
using vlxtest::WavLayout;

// Each test writes a generated WAV into a scratch folder, runs the operations on it and compares
// result codes and bytes with what went in. The fixture's wrappers hand percent_ and kill_ to each
// call, and kill_ stays 0 so that nothing is stopped. A callback receives only a value, so
// RecordProgress gathers into a global that has to be cleared before use. The offsets read from
// compressed files follow one layout: a 40-byte header, the stored WAV header, a seek table of
// 4-byte entries, then the frames.
std::vector<int32_t> g_progress;
void RecordProgress(int32_t value) { g_progress.push_back(value); }

class OperationsTest : public vlxtest::ScratchDir {
protected:
    int32_t percent_ = 0;
    int32_t kill_ = 0;

    // Writes the WAV for `layout` as `wav_name` and compresses it to `orq_name`.
    Bytes CompressSpec(const WavLayout& layout, int32_t level, const std::string& wav_name,
                       const std::string& orq_name, int32_t expected = 0) {
        // The WAV is returned so that callers can compare it with what decoding restores. The
        // check is an EXPECT because gtest's ASSERT macros need a function returning void; after a
        // failed compression the calling test therefore still runs on.
        const Bytes wav = vlxtest::MakeWav(layout);
        vlxtest::WriteFileBytes(Path(wav_name), wav);
        EXPECT_EQ(expected, CompressFile(Path(wav_name).c_str(), Path(orq_name).c_str(), level,
                                         &percent_, nullptr, &kill_));
        return wav;
    }
    int32_t Decompress(const std::string& in, const std::string& out) {
        return DecompressFile(Path(in).c_str(), Path(out).c_str(), &percent_, nullptr, &kill_);
    }
    int32_t Verify(const std::string& in) {
        return VerifyFile(Path(in).c_str(), &percent_, nullptr, &kill_);
    }
    int32_t Convert(const std::string& in, const std::string& out, int32_t level) {
        return ConvertFile(Path(in).c_str(), Path(out).c_str(), level, &percent_, nullptr, &kill_);
    }
};

TEST_F(OperationsTest, EveryFormatAndLevelRestoresTheWavExactly) {
    struct Row {
        int bits, channels;
        bool extra_chunks;
        int32_t trailer;
        int32_t level;
    };
    // The rows cover each pairing of 8, 16 and 24 bits with one and two channels, and each level
    // from 1000 to 6000, mixed with headers that carry extra chunks and trailers of 0 to 17 bytes.
    const Row rows[] = {
        {8, 1, false, 0, 1000},  {8, 2, true, 3, 2000},   {16, 1, true, 1, 3000},
        {16, 2, false, 0, 4000}, {24, 1, false, 17, 5000}, {24, 2, true, 2, 6000},
        {16, 2, true, 5, 1000},  {24, 2, false, 0, 2000},
    };
    for (const Row& row : rows) {
        WavLayout layout;
        layout.bits = row.bits;
        layout.channels = row.channels;
        // An odd count: 8-bit mono gives 3001 data bytes and 24-bit mono 9003, so sample data of
        // odd length is covered too.
        layout.blocks = 3001;
        layout.extra_chunks = row.extra_chunks;
        layout.trailer = row.trailer;
        // Gives each row its own signal, from 1008 for the first row to 2024 for the last.
        layout.seed = static_cast<uint32_t>(row.level + row.bits);
        const std::string name = std::to_string(row.bits) + "bit " + std::to_string(row.channels) +
                                 "ch level " + std::to_string(row.level);
        const Bytes wav = CompressSpec(layout, row.level, "in.wav", "out.orq");
        EXPECT_EQ(0, Verify("out.orq")) << name;
        // The file names are reused by each row, so a failure has to end the test here: back.wav
        // could still hold the previous row's output.
        ASSERT_EQ(0, Decompress("out.orq", "back.wav")) << name;
        EXPECT_TRUE(wav == vlxtest::ReadFileBytes(Path("back.wav"))) << name;
        // The level is stored as 16 bits at offset 6.
        EXPECT_EQ(row.level, vlxtest::Get16(vlxtest::ReadFileBytes(Path("out.orq")), 6)) << name;
    }
}

TEST_F(OperationsTest, CanonicalWavKeepsItsHeaderVerbatim) {
    WavLayout layout;
    layout.blocks = 1000;
    const Bytes wav = CompressSpec(layout, 2000, "in.wav", "out.orq");
    const Bytes file = vlxtest::ReadFileBytes(Path("out.orq"));
    EXPECT_EQ(22u, vlxtest::Get16(file, 8));
    // Offset 16 holds the length of the stored WAV header and offset 20 that of the trailer, which
    // is 0 for this layout.
    EXPECT_EQ(44u, vlxtest::Get32(file, 16));
    EXPECT_EQ(0u, vlxtest::Get32(file, 20));
    EXPECT_EQ(Bytes(wav.begin(), wav.begin() + 44), Bytes(file.begin() + 40, file.begin() + 84));
    // 1000 blocks fit in a single frame, so the seek table has one entry. It starts at 40 + 44 =
    // 84 and takes 4 bytes, which puts the first frame at 88.
    EXPECT_EQ(1u, vlxtest::Get32(file, 36));
    EXPECT_EQ(84u + 4, vlxtest::Get32(file, 84));  // the first frame follows the table
}

TEST_F(OperationsTest, ConversionChangesTheLevelKeepsAudioAndTag) {
    WavLayout layout;
    layout.blocks = 5000;
    layout.trailer = 11;
    layout.extra_chunks = true;
    const Bytes wav = CompressSpec(layout, 2000, "in.wav", "a.orq");
    {
        // A 200-byte tag: 32 footer + 8 + "Comment\0" + 152 value bytes.
        CFileTag tag(Path("a.orq").c_str(), false);
        // With a size of -1 the terminating zero is stored too, so 151 characters become the 152
        // value bytes counted above.
        const std::string value(151, 'v');
        ASSERT_EQ(0, tag.SetField("Comment", value.c_str(), -1));
        ASSERT_EQ(0, tag.Save(false));
    }
    const Bytes a = vlxtest::ReadFileBytes(Path("a.orq"));

    // Converting to the level the file already has is refused with a code of its own, and no
    // output file may appear.
    EXPECT_EQ(ERROR_SKIPPED, Convert("a.orq", "same.orq", 2000));
    EXPECT_FALSE(vlxtest::FileIsThere(Path("same.orq")));

    ASSERT_EQ(0, Convert("a.orq", "b.orq", 5000));
    ASSERT_EQ(0, Convert("b.orq", "c.orq", 2000));
    const Bytes b = vlxtest::ReadFileBytes(Path("b.orq"));
    EXPECT_EQ(5000u, vlxtest::Get16(b, 6));
    // The tag is the last thing in the file, so its 200 bytes can be compared from the end,
    // whatever size the new level gives the frames.
    EXPECT_EQ(Bytes(a.end() - 200, a.end()), Bytes(b.end() - 200, b.end()));
    CFileTag copied(Path("b.orq").c_str(), true);
    EXPECT_EQ(200, copied.GetTagBytes());
    for (const char* name : {"b.orq", "c.orq"}) {
        ASSERT_EQ(0, Decompress(name, "back.wav")) << name;
        EXPECT_TRUE(wav == vlxtest::ReadFileBytes(Path("back.wav"))) << name;
    }
    // c has the level of a again, and the same audio: the same frames.
    const Bytes c = vlxtest::ReadFileBytes(Path("c.orq"));
    // Equality of the whole files also covers header, seek table, trailer and tag, and it relies
    // on compression giving the same bytes for the same input.
    EXPECT_EQ(a, c);
}

TEST_F(OperationsTest, ProgressOfTenChunks) {
    WavLayout layout;
    layout.bits = 8;
    layout.channels = 1;
    // Progress advances once per 9216 blocks, so this length gives exactly ten steps. Another
    // chunk size would change the number of reports and their values.
    layout.blocks = 10 * 9216;
    layout.silence = true;
    CompressSpec(layout, 1000, "in.wav", "out.orq");
    g_progress.clear();
    ASSERT_EQ(0, VerifyFile(Path("out.orq").c_str(), &percent_, RecordProgress, &kill_));
    // Step n reports (n - 0.5) / 10 of 100000, so the first is 5000 and the tenth 95000. The
    // closing report repeats the last value, which makes eleven entries.
    const std::vector<int32_t> expected = {5000,  15000, 25000, 35000, 45000, 55000,
                                           64999, 75000, 85000, 95000, 95000};
    EXPECT_EQ(expected, g_progress);
}

TEST_F(OperationsTest, LinkFilesDecodeTheirRange) {
    WavLayout layout;
    // A full frame holds 294912 blocks, so block 300000 lies 5088 blocks into the second frame:
    // decoding the link has to seek to a frame and then skip inside it.
    layout.blocks = 300020;
    layout.trailer = 4;
    layout.extra_chunks = true;
    size_t header_bytes = 0;
    const Bytes wav = vlxtest::MakeWav(layout, &header_bytes);
    ASSERT_EQ(0, mkdir(Path("dir").c_str(), 0755));
    vlxtest::WriteFileBytes(Path("dir/image.wav"), wav);
    ASSERT_EQ(0, CompressFile(Path("dir/image.wav").c_str(), Path("dir/disc.orq").c_str(), 1000,
                              &percent_, nullptr, &kill_));
    {
        CFileTag image_tag(Path("dir/disc.orq").c_str(), false);
        ASSERT_EQ(0, image_tag.SetField("Title", "whole disc", -1));
        ASSERT_EQ(0, image_tag.Save(false));
    }
    auto write_link = [&](const std::string& name, const char* range) {
        // The image is named without a folder, although both files lie in dir: the name is
        // resolved against the link's own folder.
        const std::string text = std::string("[Vorlap's Audio Image Link File]\r\nImage File=disc.orq\r\n") + range;
        vlxtest::WriteFileBytes(Path(name), Bytes(text.begin(), text.end()));
    };
    // The finish block is exclusive: 300000 to 300010 is ten blocks, or 40 bytes of 16-bit stereo.
    write_link("dir/track.orl", "Start Block=300000\r\nFinish Block=300010\r\n");
    {
        // The tag is appended to the link's text, so the link must still parse with binary data
        // behind its last line.
        CFileTag link_tag(Path("dir/track.orl").c_str(), false);
        ASSERT_EQ(0, link_tag.SetField("Title", "ten blocks", -1));
        ASSERT_EQ(0, link_tag.Save(false));
    }

    ASSERT_EQ(0, Decompress("dir/track.orl", "track.wav"));
    const Bytes track = vlxtest::ReadFileBytes(Path("track.wav"));
    // A partial range gets a fresh 44-byte header, without the image's extra chunks or its
    // trailer. The RIFF size is the file size less 8, here 84 - 8 = 76, and the data size at
    // offset 40 is 40.
    ASSERT_EQ(44u + 40, track.size());
    EXPECT_EQ(0, std::memcmp(track.data(), "RIFF", 4));
    EXPECT_EQ(40u + 36, vlxtest::Get32(track, 4));
    EXPECT_EQ(40u, vlxtest::Get32(track, 40));
    const size_t from = header_bytes + 300000 * 4;
    EXPECT_EQ(Bytes(wav.begin() + from, wav.begin() + from + 40), Bytes(track.begin() + 44, track.end()));
    EXPECT_EQ(0, Verify("dir/track.orl"));

    // The decompressor answers for the range and lends the link's tag.
    int32_t error = -7;
    std::unique_ptr<IORQDecompress> decoder(CreateDecompressor(Path("dir/track.orl").c_str(), &error));
    ASSERT_NE(nullptr, decoder);
    EXPECT_EQ(10, decoder->GetInfo(DECODE_RANGE_BLOCKS));
    EXPECT_EQ(44, decoder->GetInfo(INFO_WAV_HEADER_BYTES));
    // The tag's address comes back as an integer. The tag belongs to the decoder, so it must not
    // be deleted here or used after the decoder is gone.
    CFileTag* tag = reinterpret_cast<CFileTag*>(decoder->GetInfo(INFO_TAG_OBJECT));
    char title[64];
    // Passes in the capacity of the title buffer.
    int32_t size = sizeof title;
    ASSERT_EQ(0, tag->GetFieldString("Title", title, &size));
    EXPECT_STREQ("ten blocks", title);

    // Converting a link carries the link's own tag, not the image's.
    ASSERT_EQ(0, Convert("dir/track.orl", "track.orq", 2000));
    const Bytes link = vlxtest::ReadFileBytes(Path("dir/track.orl"));
    const Bytes converted = vlxtest::ReadFileBytes(Path("track.orq"));
    const int32_t link_tag_bytes = CFileTag(Path("dir/track.orl").c_str(), true).GetTagBytes();
    // With a tag of 0 bytes the comparison below would match two empty ranges and prove nothing.
    ASSERT_GT(link_tag_bytes, 0);
    EXPECT_EQ(Bytes(link.end() - link_tag_bytes, link.end()),
              Bytes(converted.end() - link_tag_bytes, converted.end()));
    ASSERT_EQ(0, Decompress("track.orq", "track2.wav"));
    EXPECT_EQ(track, vlxtest::ReadFileBytes(Path("track2.wav")));

    // A link over the whole image restores the image's WAV, trailer included,
    // although the image ends with a tag of its own; upper case works too.
    write_link("dir/ALL.ORL", "Start Block=0\r\nFinish Block=-1\r\n");
    ASSERT_EQ(0, Decompress("dir/ALL.ORL", "all.wav"));
    EXPECT_TRUE(wav == vlxtest::ReadFileBytes(Path("all.wav")));

    // A link without its keys names no image.
    vlxtest::WriteFileBytes(Path("dir/empty.orl"), Bytes{'x'});
    EXPECT_EQ(ERROR_INVALID_INPUT_FILE, Verify("dir/empty.orl"));
}

TEST_F(OperationsTest, DamagedFrameFailsAndTheNextFrameStillDecodes) {
    WavLayout layout;
    layout.bits = 8;
    layout.channels = 1;
    // At one byte per block this makes two full frames and a short third one, so a whole frame
    // follows the damaged one.
    layout.blocks = 2 * 294912 + 1000;
    size_t header_bytes = 0;
    const Bytes wav = vlxtest::MakeWav(layout, &header_bytes);
    vlxtest::WriteFileBytes(Path("in.wav"), wav);
    ASSERT_EQ(0, CompressFile(Path("in.wav").c_str(), Path("good.orq").c_str(), 1000, &percent_,
                              nullptr, &kill_));
    // Shows that the checksum errors below come from the flipped byte alone.
    ASSERT_EQ(0, Verify("good.orq"));
    Bytes file = vlxtest::ReadFileBytes(Path("good.orq"));
    // The WAV header is 44 bytes, so the seek table starts at 84. Halfway between its first two
    // entries lies the body of frame 0, clear of the frame's start and of frame 1.
    const uint32_t frame0 = vlxtest::Get32(file, 40 + 44);
    const uint32_t frame1 = vlxtest::Get32(file, 40 + 44 + 4);
    file[(frame0 + frame1) / 2] ^= 0x5A;
    vlxtest::WriteFileBytes(Path("bad.orq"), file);

    EXPECT_EQ(ERROR_INVALID_CHECKSUM, Verify("bad.orq"));
    EXPECT_EQ(ERROR_INVALID_CHECKSUM, Decompress("bad.orq", "bad.wav"));
    // A null output name decodes without writing a file and must still report the damage.
    EXPECT_EQ(ERROR_INVALID_CHECKSUM,
              DecompressFile(Path("bad.orq").c_str(), nullptr, &percent_, nullptr, &kill_));

    int32_t error = -7;
    std::unique_ptr<IORQDecompress> decoder(CreateDecompressor(Path("bad.orq").c_str(), &error));
    ASSERT_NE(nullptr, decoder);
    Bytes frame(294912);
    int32_t got = 0;
    // The failing call still counts the whole frame as delivered. That moves the position on, so
    // the next call starts at frame 1 and its data can be compared at the matching place in the
    // WAV.
    EXPECT_EQ(-1, decoder->GetData(frame.data(), 294912, &got));
    EXPECT_EQ(294912, got);
    ASSERT_EQ(0, decoder->GetData(frame.data(), 294912, &got));
    const size_t at = header_bytes + 294912;
    EXPECT_TRUE(Bytes(wav.begin() + at, wav.begin() + at + 294912) == frame);
}

TEST_F(OperationsTest, JunkInFrontStillDecodes) {
    WavLayout layout;
    layout.blocks = 2000;
    layout.trailer = 3;
    const Bytes wav = CompressSpec(layout, 3000, "in.wav", "plain.orq");
    const Bytes plain = vlxtest::ReadFileBytes(Path("plain.orq"));
    // ID3v2 sizes carry 7 bits per byte, so 0x01, 0x02 means 1 x 128 + 2 = 130. With the 10-byte
    // header and 7 zeros the prefix is 147 bytes.
    Bytes id3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0x01, 0x02};  // 130 bytes of tag body
    id3.resize(10 + 130, 0x33);
    id3.insert(id3.end(), 7, 0);  // padding zeros after the tag
    // The second prefix has no tag header giving its length, so the start of the compressed data
    // has to be searched for.
    const Bytes prefixes[] = {id3, Bytes(777, 0xA5)};
    for (const Bytes& prefix : prefixes) {
        Bytes file = prefix;
        // The seek table is copied unchanged, so its entries are short by the prefix length, 147
        // or 777 bytes, and the decoder has to allow for that.
        file.insert(file.end(), plain.begin(), plain.end());
        vlxtest::WriteFileBytes(Path("junk.orq"), file);
        ASSERT_EQ(0, Decompress("junk.orq", "back.wav")) << prefix.size();
        EXPECT_TRUE(wav == vlxtest::ReadFileBytes(Path("back.wav"))) << prefix.size();
    }
}

TEST_F(OperationsTest, FailureCodes) {
    WavLayout layout;
    layout.blocks = 3000;
    CompressSpec(layout, 2000, "in.wav", "good.orq");
    Bytes old = vlxtest::ReadFileBytes(Path("good.orq"));
    old[4] = 0x50;  // version 3920
    old[5] = 0x0F;
    vlxtest::WriteFileBytes(Path("old.orq"), old);

    EXPECT_EQ(ERROR_INVALID_INPUT_FILE, Verify("missing.orq"));
    EXPECT_EQ(ERROR_INVALID_INPUT_FILE, Verify("in.wav"));
    EXPECT_EQ(ERROR_UNDEFINED, Verify("old.orq"));
    // The same missing folder gives different codes: decompression answers with the undefined
    // error, conversion with the one for an invalid output file.
    EXPECT_EQ(ERROR_UNDEFINED, Decompress("good.orq", "no/such/dir.wav"));
    EXPECT_EQ(ERROR_INVALID_OUTPUT_FILE, Convert("good.orq", "no/such/dir.orq", 1000));
    // On Linux /dev/full opens normally but fails each write for lack of space, so this reaches
    // the write error and not the one for opening.
    EXPECT_EQ(ERROR_IO_WRITE,
              DecompressFile(Path("good.orq").c_str(), "/dev/full", &percent_, nullptr, &kill_));
    EXPECT_EQ(ERROR_IO_WRITE, CompressFile(Path("in.wav").c_str(), "/dev/full", 2000, &percent_,
                                           nullptr, &kill_));
    EXPECT_EQ(ERROR_INVALID_INPUT_FILE, CompressFile(Path("good.orq").c_str(), Path("x.orq").c_str(),
                                                     2000, &percent_, nullptr, &kill_));
    EXPECT_EQ(ERROR_BAD_PARAMETER, CompressFile("", Path("x.orq").c_str(), 2000, &percent_, nullptr, &kill_));

    const char* good = nullptr;
    std::string good_path = Path("good.orq");
    good = good_path.c_str();
    // The name, the percent pointer and the kill flag are required; only the callback may be null.
    // An empty name has a code of its own, different from that of a null one.
    EXPECT_EQ(ERROR_INVALID_FUNCTION_PARAMETER, VerifyFile(nullptr, &percent_, nullptr, &kill_));
    EXPECT_EQ(ERROR_INVALID_FUNCTION_PARAMETER, VerifyFile(good, nullptr, nullptr, &kill_));
    EXPECT_EQ(ERROR_INVALID_FUNCTION_PARAMETER, VerifyFile(good, &percent_, nullptr, nullptr));
    EXPECT_EQ(ERROR_BAD_PARAMETER, VerifyFile("", &percent_, nullptr, &kill_));

    // The flag is set before the call, so the operation has to notice it by itself. A separate
    // variable leaves kill_ at 0.
    int32_t stop = 1;
    EXPECT_EQ(ERROR_USER_STOPPED_PROCESSING, VerifyFile(good, &percent_, nullptr, &stop));
    EXPECT_EQ(ERROR_USER_STOPPED_PROCESSING,
              CompressFile(Path("in.wav").c_str(), Path("stopped.orq").c_str(), 2000, &percent_,
                           nullptr, &stop));
    // An unfinished file is not left behind.
    struct stat status;
    EXPECT_NE(0, stat(Path("stopped.orq").c_str(), &status));
    EXPECT_EQ(ERROR_INVALID_INPUT_FILE, Verify("stopped.orq"));
}

TEST_F(OperationsTest, WavShorterThanItsDataChunkEndsWithAReadError) {
    WavLayout layout;
    layout.blocks = 4000;
    Bytes wav = vlxtest::MakeWav(layout);
    // The data chunk still announces 4000 x 4 = 16000 bytes, but only 15000 are left.
    wav.resize(wav.size() - 1000);
    vlxtest::WriteFileBytes(Path("short.wav"), wav);
    EXPECT_EQ(ERROR_IO_READ, CompressFile(Path("short.wav").c_str(), Path("x.orq").c_str(), 2000,
                                          &percent_, nullptr, &kill_));
    // The failed compression must not leave a file that passes as a compressed one.
    EXPECT_EQ(ERROR_INVALID_INPUT_FILE, Verify("x.orq"));
}

TEST(DecompressorFactory, LinkNamesAndEmptyNames) {
    struct Row {
        const char* name;
        bool link;
    };
    // Only the last extension counts, in either case, and the dot is part of it: ".orl" alone is a
    // link name, "orl" is not.
    const Row rows[] = {
        {"cd.orl", true},  {"cd.ORL", true},      {"dir/cd.OrL", true}, {".orl", true},
        {"cd.orq", false}, {"cd.orl.orq", false}, {"orl", false},       {"cd.orlx", false},
    };
    for (const Row& row : rows) EXPECT_EQ(row.link, IsLinkFileName(row.name)) << row.name;
    int32_t error = 0;
    EXPECT_EQ(nullptr, CreateDecompressor("", &error));
    EXPECT_EQ(ERROR_BAD_PARAMETER, error);
    EXPECT_EQ(nullptr, CreateDecompressor(nullptr, &error));
    EXPECT_EQ(ERROR_BAD_PARAMETER, error);
}

}  // namespace
