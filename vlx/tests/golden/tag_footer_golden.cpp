/*
 * Compares saved tags byte for byte with blocks laid out by hand, using real files behind a few
 * bytes of audio. One test writes two fields, checks the whole file and reads it again through a
 * second object. The other starts from an existing ID3v1 block, rebuilds it in memory and then
 * saves it over itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tag/file_tag.h"
#include "unit/io_test_files.h"

namespace {

// "Artist" = "X" and "Year" = "2000", as written after the audio.
const unsigned char kTwoFieldTag[67] = {
    0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'A', 'r', 't', 'i', 's', 't', 0x00,
    'X', 0x00,
    0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'Y', 'e', 'a', 'r', 0x00,
    '2', '0', '0', '0', 0x00,
    'O', 'R', 'Q', 'T', 'A', 'G', 'E', 'X', 0xE8, 0x03, 0x00, 0x00, 0x43, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

TEST(TagFooterGolden, SaveWritesTheTwoFieldExample) {
    ScratchDir dir;
    const Bytes audio = TextBytes("some audio bytes");
    const std::string path = dir.Write("a.orq", audio);
    {
        // The inner scope ends this object's life before the file is read back.
        CFileTag tag(path.c_str(), true);
        EXPECT_EQ(tag.GetTagBytes(), 0);
        ASSERT_EQ(tag.SetField("Artist", "X"), 0);
        ASSERT_EQ(tag.SetField("Year", "2000"), 0);
        ASSERT_EQ(tag.Save(false), 0);
        // 17 bytes for Artist, 18 for Year and the closing 32 make 67, which is the 0x43 stored in
        // the block.
        EXPECT_EQ(tag.GetTagBytes(), 67);
    }
    Bytes expected = audio;
    expected.insert(expected.end(), kTwoFieldTag, kTwoFieldTag + sizeof(kTwoFieldTag));
    EXPECT_EQ(ReadWholeFile(path), expected);

    CFileTag reread(path.c_str(), true);
    EXPECT_EQ(reread.GetTagBytes(), 67);
    EXPECT_TRUE(reread.GetHasORQTag());
    EXPECT_FALSE(reread.GetHasID3Tag());
    char value[16];
    // The size goes in as the buffer's capacity and comes back as the text length: 4, although the
    // stored length 5 counts the terminator.
    int32_t size = sizeof(value);
    ASSERT_EQ(reread.GetFieldString("Year", value, &size), 0);
    EXPECT_STREQ(value, "2000");
    EXPECT_EQ(size, 4);
}

// An ID3v1 block with title, artist, album, year, comment, track 7, genre 17.
Bytes ExampleID3Block() {
    Bytes block(128, 0);
    std::memcpy(block.data(), "TAG", 3);
    std::memcpy(block.data() + 3, "A Title", 7);
    std::memcpy(block.data() + 33, "Someone", 7);
    // Exactly 30 characters fill bytes 63 to 92, so no zero separates the album from the year.
    std::memcpy(block.data() + 63, "The Album Name Is Thirty Chars", 30);
    std::memcpy(block.data() + 93, "1999", 4);
    std::memcpy(block.data() + 97, "a comment", 9);
    // Byte 125 stays 0, which in ID3v1.1 marks byte 126 as a track number.
    block[126] = 7;
    block[127] = 17;
    return block;
}

TEST(TagFooterGolden, ID3BlockRoundTripsToTheSameBytes) {
    ScratchDir dir;
    const Bytes block = ExampleID3Block();
    Bytes file = TextBytes("audio");
    AppendBytes(&file, block);
    const std::string path = dir.Write("a.orq", file);

    CFileTag tag(path.c_str(), true);
    EXPECT_EQ(tag.GetTagBytes(), 128);
    EXPECT_TRUE(tag.GetHasID3Tag());
    unsigned char rebuilt[128];
    ASSERT_EQ(tag.CreateID3Tag(rebuilt), 0);
    EXPECT_EQ(Bytes(rebuilt, rebuilt + 128), block);

    // Saving as ID3v1 replaces the block by an identical one.
    ASSERT_EQ(tag.Save(true), 0);
    EXPECT_EQ(ReadWholeFile(path), file);
}

}  // namespace
