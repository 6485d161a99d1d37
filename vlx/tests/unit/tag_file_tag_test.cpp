/*
 * Builds tags byte by byte, puts them behind a few bytes of audio in a scratch file and checks
 * what CFileTag reads, writes and cuts there. The helpers form the raw layouts without the class,
 * so a mistake shared by its reader and writer still shows. Tests that pass a path or an open CIO
 * cover the search at the end of the file, where only the last tag counts; those that pass a null
 * CIO work on fields in memory alone. The genre table is checked last, since reading and building
 * ID3v1 blocks both depend on it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "io/error_codes.h"
#include "io/std_lib_file_io.h"
#include "tag/file_tag.h"
#include "tag/genre_table.h"
#include "unit/io_test_files.h"

namespace {

// Layout of an item: value size, flags, name with a zero byte, then the value. The size is passed
// apart from the value so that a test can announce a wrong one. A correct item takes 8 + name
// length + 1 + value length bytes.
Bytes Item(int32_t value_bytes, uint32_t flags, const std::string& name, const Bytes& value) {
    Bytes out;
    AppendLE32(&out, static_cast<uint32_t>(value_bytes));
    AppendLE32(&out, flags);
    AppendBytes(&out, TextBytes(name));
    out.push_back(0);
    AppendBytes(&out, value);
    return out;
}

// Text values carry a terminator that counts toward the size, so "X" has a value size of 2.
Bytes StringValue(const std::string& text) {
    Bytes value = TextBytes(text);
    value.push_back(0);
    return value;
}

// Always 32 bytes with an 8-letter magic: 8 for the magic, 12 for three numbers and 12 zero bytes.
// tag_bytes covers the items and the footer itself. The numbers are written as given, right or
// wrong.
Bytes Footer(uint32_t tag_bytes, uint32_t items, uint32_t version = 1000,
             const char* magic = "ORQTAGEX") {
    Bytes out = TextBytes(magic);
    AppendLE32(&out, version);
    AppendLE32(&out, tag_bytes);
    AppendLE32(&out, items);
    AppendBytes(&out, Bytes(12, 0));
    return out;
}

// Items followed by a footer that counts them correctly.
Bytes OrqTag(const std::vector<Bytes>& items) {
    Bytes out;
    for (const Bytes& item : items) {
        AppendBytes(&out, item);
    }
    // The size is computed before anything is appended, so out still holds only the items and the
    // 32 adds the footer.
    AppendBytes(&out, Footer(static_cast<uint32_t>(out.size() + 32),
                             static_cast<uint32_t>(items.size())));
    return out;
}

Bytes ID3Block(const std::vector<std::pair<size_t, std::string>>& texts, unsigned char track,
               unsigned char genre) {
    // Areas that no text fills stay zero and read as empty. The offsets are 3 for the title, 33
    // artist, 63 album, 93 year and 97 comment; a text must end before byte 126, as its length is
    // not checked.
    Bytes block(128, 0);
    std::memcpy(block.data(), "TAG", 3);
    for (const auto& text : texts) {
        std::memcpy(block.data() + text.first, text.second.data(), text.second.size());
    }
    block[126] = track;
    block[127] = genre;
    return block;
}

Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        AppendBytes(&out, part);
    }
    return out;
}

// Gives a field as text, or "<missing>" when the lookup fails, so that tests can compare absent
// fields like any other value.
std::string Field(CFileTag* tag, const char* name) {
    char buffer[300] = {};
    // One byte is held back, so the text is terminated even if it fills the space offered. On
    // return size holds the length without the terminator.
    int32_t size = sizeof(buffer) - 1;
    if (tag->GetFieldString(name, buffer, &size) != 0) {
        return "<missing>";
    }
    return std::string(buffer, static_cast<size_t>(size));
}

// Contains neither "TAG" nor the footer magic, so only what a test appends can read as a tag.
const Bytes kAudio = TextBytes("....audio frames....");

TEST(TagFileTag, SavedFieldsReadBackFieldForField) {
    ScratchDir dir;
    const std::string path = dir.Write("a.orq", kAudio);
    // Zeros at the start and inside show that a binary value is stored by its size and not as
    // text.
    const Bytes binary = {0x00, 0xFF, 0x10, 0x00, 0x7F};
    {
        CFileTag tag(path.c_str(), false);
        ASSERT_EQ(tag.SetField("Title", "Song"), 0);
        ASSERT_EQ(tag.SetField("Cover", binary.data(), 5, 0x12345678), 0);
        // An explicit size of 0 stores an empty field. Without a size, an empty string removes the
        // field instead.
        ASSERT_EQ(tag.SetField("Empty", "", 0, 3), 0);
        // Replaces the value but keeps the place, so Title is still the first field when read
        // back.
        ASSERT_EQ(tag.SetField("Title", "Other Song"), 0);
        ASSERT_EQ(tag.Save(false), 0);
    }
    CFileTag tag(path.c_str(), true);
    ASSERT_EQ(tag.GetFieldCount(), 3);
    const struct {
        const char* name;
        Bytes value;
        int32_t flags;
    } expected[] = {
        {"Title", StringValue("Other Song"), 0},
        {"Cover", binary, 0x12345678},
        {"Empty", {}, 3},
    };
    for (int32_t i = 0; i < 3; ++i) {
        // The index order is the order in which the fields were first set.
        const CFileTagField* field = tag.GetTagField(i);
        ASSERT_NE(field, nullptr);
        EXPECT_STREQ(field->GetFieldName(), expected[i].name);
        EXPECT_EQ(Bytes(field->GetFieldValue(), field->GetFieldValue() + field->GetFieldValueSize()),
                  expected[i].value)
            << expected[i].name;
        EXPECT_EQ(field->GetFieldFlags(), expected[i].flags) << expected[i].name;
    }
    // The footer, then for each field 8 bytes of sizes and flags, the name with its zero byte and
    // the value: 32 + 25 + 19 + 14 = 90. "Other Song" counts 11 with its terminator.
    EXPECT_EQ(tag.GetTagBytes(), 32 + (8 + 6 + 11) + (8 + 6 + 5) + (8 + 6 + 0));
    // The tag comes off again and leaves the audio untouched.
    ASSERT_EQ(tag.RemoveTag(true), 0);
    EXPECT_EQ(tag.GetTagBytes(), 0);
    EXPECT_EQ(ReadWholeFile(path), kAudio);
}

TEST(TagFileTag, FooterAcceptance) {
    const Bytes items = Item(2, 0, "Artist", StringValue("X"));
    // The item takes 8 + 7 + 2 = 17 bytes, so a correct footer announces 49.
    const uint32_t good_size = static_cast<uint32_t>(items.size() + 32);
    // tag_bytes is the size CFileTag should report, 0 where the footer must be refused. Version
    // 999 passes and 2000 does not. A size of 31 could not even hold the footer, 0xFFFFFF00 is
    // -256 as a signed number, and 1000 is more than the 69 bytes in the file.
    const struct {
        const char* name;
        Bytes tag;
        int32_t tag_bytes;
    } cases[] = {
        {"valid", Concat({items, Footer(good_size, 1)}), static_cast<int32_t>(good_size)},
        {"older version", Concat({items, Footer(good_size, 1, 999)}),
         static_cast<int32_t>(good_size)},
        {"version 2000", Concat({items, Footer(good_size, 1, 2000)}), 0},
        {"70000 items", Concat({items, Footer(good_size, 70000)}), 0},
        {"size 20000000", Concat({items, Footer(20000000, 1)}), 0},
        {"size below the footer", Concat({items, Footer(31, 1)}), 0},
        {"negative size", Concat({items, Footer(0xFFFFFF00u, 1)}), 0},
        {"size beyond the file", Concat({items, Footer(1000, 1)}), 0},
        {"wrong magic", Concat({items, Footer(good_size, 1, 1000, "ORQTAGEx")}), 0},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        const Bytes file = Concat({kAudio, c.tag});
        const std::string path = dir.Write("t.orq", file);
        CFileTag tag(path.c_str(), true);
        EXPECT_EQ(tag.GetTagBytes(), c.tag_bytes) << c.name;
        EXPECT_EQ(tag.GetHasORQTag(), c.tag_bytes != 0) << c.name;
        EXPECT_EQ(Field(&tag, "Artist"), c.tag_bytes != 0 ? "X" : "<missing>") << c.name;
        // A footer that is not accepted is never cut off.
        ASSERT_EQ(tag.RemoveTag(true), 0) << c.name;
        // For a refused footer this is the whole file, since nothing may be cut on the word of a
        // bad footer.
        const size_t kept = file.size() - static_cast<size_t>(c.tag_bytes);
        EXPECT_EQ(ReadWholeFile(path), Bytes(file.begin(), file.begin() + kept)) << c.name;
    }
}

TEST(TagFileTag, DamagedItemsStopTheWalkAtTheItemArea) {
    const Bytes good = Item(2, 0, "Artist", StringValue("X"));
    // Reading stops at the first item that does not fit and keeps those before it, so Artist
    // survives in the damaged cases. The count in the footer is only an upper limit: 5 announced
    // items with one present give one field. The count 0xFFFFFFFF is -1 when signed and gives
    // none.
    const struct {
        const char* name;
        Bytes items;
        uint32_t item_count;
        std::vector<std::string> fields;
    } cases[] = {
        {"more items announced than present", Concat({good}), 5, {"Artist"}},
        {"value runs past the area", Concat({good, Item(100, 0, "Year", StringValue("1"))}), 2,
         {"Artist"}},
        {"negative value size", Concat({good, Item(-1, 0, "Year", StringValue("1"))}), 2,
         {"Artist"}},
        {"name without terminator", Concat({good, Bytes{9, 0, 0, 0, 0, 0, 0, 0, 'N', 'a', 'm'}}),
         2, {"Artist"}},
        {"item header cut short", Concat({good, Bytes{1, 0, 0}}), 2, {"Artist"}},
        {"long name", Concat({Item(2, 0, std::string(600, 'n'), StringValue("v"))}), 1,
         {std::string(600, 'n')}},
        {"zero item count", Concat({good}), 0, {}},
        {"negative item count", Concat({good}), 0xFFFFFFFFu, {}},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        // The size in the footer is right in each case, so the footer is accepted and only the
        // items or their count are at fault.
        const uint32_t tag_bytes = static_cast<uint32_t>(c.items.size() + 32);
        const std::string path =
            dir.Write("d.orq", Concat({kAudio, c.items, Footer(tag_bytes, c.item_count)}));
        CFileTag tag(path.c_str(), true);
        // Damaged items do not change the reported tag size.
        EXPECT_EQ(tag.GetTagBytes(), static_cast<int32_t>(tag_bytes)) << c.name;
        ASSERT_EQ(tag.GetFieldCount(), static_cast<int32_t>(c.fields.size())) << c.name;
        for (size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(tag.GetTagField(static_cast<int32_t>(i))->GetFieldName(), c.fields[i])
                << c.name;
        }
    }
}

TEST(TagFileTag, AtMost256FieldsAreKept) {
    std::vector<Bytes> items;
    // 300 items exceed the limit. F0 to F255 are kept in file order and the rest are dropped
    // without an error.
    for (int i = 0; i < 300; ++i) {
        items.push_back(Item(2, 0, "F" + std::to_string(i), StringValue("v")));
    }
    ScratchDir dir;
    const std::string path = dir.Write("m.orq", Concat({kAudio, OrqTag(items)}));
    CFileTag tag(path.c_str(), true);
    ASSERT_EQ(tag.GetFieldCount(), CFileTag::MAX_FIELDS);
    EXPECT_STREQ(tag.GetTagField(255)->GetFieldName(), "F255");
    EXPECT_EQ(Field(&tag, "F256"), "<missing>");
    // A full tag refuses a new name, yet a known name can still be given a new value because that
    // takes no new slot.
    EXPECT_EQ(tag.SetField("New", "x"), -1);
    EXPECT_EQ(tag.SetField("F3", "replaced"), 0);
    EXPECT_EQ(Field(&tag, "F3"), "replaced");
}

// The terminator as the compressor writes it: 96 zero bytes and a footer
// for 128 bytes and no items.
Bytes Terminator() { return Concat({Bytes(96, 0), Footer(128, 0)}); }

// What lies in front of the last tag may be data that reads as a tag, so
// only the last tag is cut and a terminator hides what would read as one.
TEST(TagFileTag, RemoveTagCutsTheLastTagAndNeverExposesATagLookAlike) {
    const Bytes orq = OrqTag({Item(2, 0, "Artist", StringValue("X"))});
    const Bytes id3 = ID3Block({{3, "Title"}}, 1, 2);
    const Bytes terminator = Terminator();
    // tags is what follows the audio, kept is what must remain of it after removal. With an ID3v1
    // block before an ORQ tag, cutting the ORQ tag would bring the block to the end of the file,
    // so a terminator follows it. If a terminator already stands there, as in the case of a tag
    // after one, no second is added. Where nothing but audio is left, none is needed.
    const struct {
        const char* name;
        std::vector<Bytes> tags;
        int32_t tag_bytes;
        std::vector<Bytes> kept;  // after the audio
    } cases[] = {
        {"ORQ then ID3v1", {orq, id3}, 128, {orq, terminator}},
        {"ID3v1 then ORQ", {id3, orq}, static_cast<int32_t>(orq.size()), {id3, terminator}},
        {"two ORQ tags", {orq, orq}, static_cast<int32_t>(orq.size()), {orq, terminator}},
        {"four mixed", {id3, orq, id3, orq}, static_cast<int32_t>(orq.size()),
         {id3, orq, id3, terminator}},
        {"one ORQ tag", {orq}, static_cast<int32_t>(orq.size()), {}},
        {"one ID3v1 block", {id3}, 128, {}},
        {"terminator", {terminator}, 128, {terminator}},
        {"ID3v1 hidden by a terminator", {id3, terminator}, 128, {id3, terminator}},
        {"tag after a terminator", {id3, terminator, orq}, static_cast<int32_t>(orq.size()),
         {id3, terminator}},
        {"none", {}, 0, {}},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        Bytes file = kAudio;
        for (const Bytes& t : c.tags) {
            AppendBytes(&file, t);
        }
        Bytes kept = kAudio;
        for (const Bytes& t : c.kept) {
            AppendBytes(&kept, t);
        }
        const std::string path = dir.Write("s.orq", file);
        CStdLibFileIO io;
        ASSERT_EQ(io.Open(path.c_str()), 0);
        // A position in the middle of the file, to show that both analysis and removal put it back
        // for the owner of the CIO.
        ASSERT_EQ(io.Seek(5, SEEK_FROM_START), 0);
        CFileTag tag(&io, true);
        EXPECT_EQ(tag.GetTagBytes(), c.tag_bytes) << c.name;
        EXPECT_EQ(io.Tell(), 5) << c.name;
        // A second removal finds nothing more to take.
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_EQ(tag.RemoveTag(true), 0) << c.name;
            EXPECT_EQ(io.Tell(), 5) << c.name;
            EXPECT_EQ(tag.GetFieldCount(), 0) << c.name;
            // A terminator counts as a tag of 128 bytes without fields, so the size is not zero
            // where one was written or kept.
            EXPECT_EQ(tag.GetTagBytes(), c.kept.empty() ? 0 : 128) << c.name;
            EXPECT_EQ(ReadWholeFile(path), kept) << c.name << " pass " << pass;
        }
    }
}

TEST(TagFileTag, SaveReplacesTheLastTag) {
    ScratchDir dir;
    const Bytes orq = OrqTag({Item(2, 0, "Artist", StringValue("X"))});
    // The file ends with an ID3v1 block, and an ORQ tag lies in front of it.
    const std::string path = dir.Write("r.orq", Concat({kAudio, orq, ID3Block({{3, "Title"}}, 1, 2)}));
    {
        CFileTag tag(path.c_str(), true);
        // Setting one field first brings in those of the last tag, so Title is saved along with
        // Year. Artist belongs to the tag in front and is not merged.
        ASSERT_EQ(tag.SetField("Year", "2001"), 0);
        ASSERT_EQ(tag.Save(false), 0);
    }
    CFileTag tag(path.c_str(), true);
    EXPECT_EQ(Field(&tag, "Title"), "Title");
    EXPECT_EQ(Field(&tag, "Year"), "2001");
    EXPECT_EQ(Field(&tag, "Artist"), "<missing>");
    // The tag in front stays, hidden by a terminator once the saved one goes.
    ASSERT_EQ(tag.RemoveTag(true), 0);
    EXPECT_EQ(ReadWholeFile(path), Concat({kAudio, orq, Terminator()}));
    EXPECT_EQ(Field(&tag, "Artist"), "<missing>");
}

// Readers look for "TAG" 128 bytes from the end before they look for a
// footer, so Save must not write a tag that would put those letters there:
// it would be read as a 128-byte ID3v1 block and misplace the data in front.
TEST(TagFileTag, SaveNeverWritesATagThatReadsBackAsAnother) {
    // A letter that cannot form part of "TAG", so each match comes from the text placed between
    // the fillers.
    const auto filler = [](size_t count) { return Bytes(count, 'd'); };
    // The window starts at file size - 128. In the first case 90 + 48 = 138 bytes put it at 10,
    // where "TAG" lies; in the second the letters are at 11. The 126-byte tag after 202 bytes puts
    // it at 200, across the border between data and tag. For the 200-byte tag it is at 92: 20
    // bytes of data, 10 before the value and 62 of filler. The last file has 71 bytes and no
    // window.
    const struct {
        const char* name;
        Bytes data;
        std::string field;  // the one field's name
        Bytes value;
        int32_t tag_bytes;  // of the tag written; 0: refused
    } cases[] = {
        // The 48-byte tag "Title" = "x" leaves 80 bytes of data in the window.
        {"TAG in the data", Concat({filler(10), TextBytes("TAG"), filler(77)}), "Title",
         StringValue("x"), 0},
        {"TAG one byte later in the data", Concat({filler(11), TextBytes("TAG"), filler(76)}),
         "Title", StringValue("x"), 48},
        // A 14-letter name and 71 value bytes make a 126-byte tag starting
        // with the byte 71, "G".
        {"TA in the data, G in the tag", Concat({filler(200), TextBytes("TA")}),
         "FourteenLetter", Bytes(71, 'v'), 0},
        {"TX in the data, G in the tag", Concat({filler(200), TextBytes("TX")}),
         "FourteenLetter", Bytes(71, 'v'), 126},
        // A 200-byte tag whose value holds "TAG" 128 bytes before its end.
        {"TAG in the tag", filler(20), "N", Concat({filler(62), TextBytes("TAG"), filler(93)}), 0},
        {"TAG elsewhere in the tag", filler(20), "N",
         Concat({filler(61), TextBytes("TAG"), filler(94)}), 200},
        {"short file", Concat({TextBytes("TAG"), filler(20)}), "Title", StringValue("x"), 48},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.Write("n.orq", c.data);
        {
            CFileTag tag(path.c_str(), true);
            // The size is given because the filler values carry no terminator.
            ASSERT_EQ(tag.SetField(c.field.c_str(), c.value.data(),
                                   static_cast<int32_t>(c.value.size())),
                      0)
                << c.name;
            // A refused Save returns -1 and reports no tag; the checks below make sure that it has
            // not written anything either.
            EXPECT_EQ(tag.Save(false), c.tag_bytes != 0 ? 0 : -1) << c.name;
            EXPECT_EQ(tag.GetTagBytes(), c.tag_bytes) << c.name;
        }
        const Bytes file = ReadWholeFile(path);
        EXPECT_EQ(file.size(), c.data.size() + static_cast<size_t>(c.tag_bytes)) << c.name;
        EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.data.size())),
                  c.data)
            << c.name;
        // Read by a second object, so the result comes from the file and not from fields still in
        // memory.
        CFileTag reader(path.c_str(), true);
        EXPECT_EQ(reader.GetTagBytes(), c.tag_bytes) << c.name;
        EXPECT_EQ(reader.GetHasORQTag(), c.tag_bytes != 0) << c.name;
    }
}

TEST(TagFileTag, SaveWithoutFieldsOnlyRemoves) {
    ScratchDir dir;
    const std::string path = dir.Write("e.orq", Concat({kAudio, ID3Block({{3, "T"}}, 0, 0)}));
    CFileTag tag(path.c_str(), true);
    // Removing a field with an empty string returns -1 even though the removal works, so this
    // value alone does not mean failure.
    ASSERT_EQ(tag.SetField("Title", ""), -1);
    // The block yields more fields than the title. The loop ends because each call removes field 0
    // and the next one moves up.
    while (tag.GetFieldCount() > 0) {
        tag.SetField(tag.GetTagField(0)->GetFieldName(), "");
    }
    // With no fields left, Save cuts the old tag and writes nothing in its place.
    EXPECT_EQ(tag.Save(false), 0);
    EXPECT_EQ(ReadWholeFile(path), kAudio);
}

TEST(TagFileTag, SetFieldReplacesInPlaceAndRemovesWithEmptyString) {
    // Without a CIO there is no file to search, so the tag starts empty and lives in memory.
    CFileTag tag(static_cast<CIO*>(nullptr), true);
    ASSERT_EQ(tag.SetField("Artist", "A"), 0);
    ASSERT_EQ(tag.SetField("Year", "1990"), 0);
    ASSERT_EQ(tag.SetField("Title", "T"), 0);
    ASSERT_EQ(tag.SetField("Year", "1991"), 0);
    EXPECT_STREQ(tag.GetTagField(1)->GetFieldName(), "Year");
    // Four digits and the terminator.
    EXPECT_EQ(tag.GetTagField(1)->GetFieldValueSize(), 5);
    // A size of -1 means that the value is text to be measured. Here it is empty, so Year is
    // removed and Title moves from index 2 to 1.
    EXPECT_EQ(tag.SetField("Year", "", -1), -1);
    ASSERT_EQ(tag.GetFieldCount(), 2);
    EXPECT_STREQ(tag.GetTagField(1)->GetFieldName(), "Title");
    // A null value without a size is treated like removal; a null name and a size below -1 are
    // refused. None of these calls changes the field count.
    EXPECT_EQ(tag.SetField("Year", nullptr, -1), -1);
    EXPECT_EQ(tag.SetField(nullptr, "x"), -1);
    EXPECT_EQ(tag.SetField("Bad", "x", -2), -1);
    EXPECT_EQ(tag.GetFieldCount(), 2);
}

TEST(TagFileTag, GetFieldStringBufferSizes) {
    CFileTag tag(static_cast<CIO*>(nullptr), true);
    ASSERT_EQ(tag.SetField("Ten", "0123456789"), 0);
    // The stored value has 11 bytes with its terminator. With 11 or more in the buffer all are
    // copied, and the reported size leaves out the terminator. With 10 the text fits but is not
    // terminated, and with 4 it is cut, both still with result 0, so a caller must go by the size.
    const struct {
        int32_t buffer_size;
        int32_t result;
        int32_t size_after;
        std::string copied;  // bytes written into the buffer
    } cases[] = {
        {11, 0, 10, std::string("0123456789\0", 11)},
        {10, 0, 10, "0123456789"},
        {4, 0, 4, "0123"},
        {0, 0, 0, ""},
        {300, 0, 10, std::string("0123456789\0", 11)},
    };
    for (const auto& c : cases) {
        char buffer[301];
        // The fill character shows where writing stopped. The check behind the copied bytes also
        // proves that a large buffer is not padded.
        std::memset(buffer, '#', sizeof(buffer));
        int32_t size = c.buffer_size;
        EXPECT_EQ(tag.GetFieldString("Ten", buffer, &size), c.result) << c.buffer_size;
        EXPECT_EQ(size, c.size_after) << c.buffer_size;
        EXPECT_EQ(std::string(buffer, c.copied.size()), c.copied) << c.buffer_size;
        EXPECT_EQ(buffer[c.copied.size()], '#') << c.buffer_size;
    }
    // For a missing field the old contents must go: the size becomes 0 and the buffer an empty
    // string, so a caller that ignores the result does not use stale text.
    char buffer[8] = "junk";
    int32_t size = 8;
    EXPECT_EQ(tag.GetFieldString("Missing", buffer, &size), -1);
    EXPECT_EQ(size, 0);
    EXPECT_STREQ(buffer, "");
}

TEST(TagFileTag, AFileThatDoesNotOpenHasNoTag) {
    ScratchDir dir;
    CFileTag tag(dir.File("missing.orq").c_str(), true);
    EXPECT_EQ(tag.GetTagBytes(), 0);
    EXPECT_EQ(tag.GetFieldCount(), 0);
    // Nothing to remove counts as success. Only the calls that have to write report an error,
    // while fields can still be set in memory.
    EXPECT_EQ(tag.RemoveTag(true), 0);
    ASSERT_EQ(tag.SetField("Title", "T"), 0);
    EXPECT_EQ(tag.Save(false), ERROR_IO_WRITE);
    EXPECT_EQ(tag.AppendBytes("x", 1), ERROR_IO_WRITE);
}

TEST(TagFileTag, ShortFilesAreNeverCut) {
    ScratchDir dir;
    // 100 bytes that start like an ID3v1 block, and a 32-byte file that is
    // only a footer.
    Bytes short_id3(100, ' ');
    std::memcpy(short_id3.data(), "TAG", 3);
    // The size of 32 agrees with the length of the file, yet even this tag must be left alone.
    const Bytes only_footer = Footer(32, 0);
    for (const Bytes& file : {short_id3, only_footer}) {
        const std::string path = dir.Write("short.orq", file);
        CFileTag tag(path.c_str(), true);
        ASSERT_EQ(tag.RemoveTag(true), 0);
        EXPECT_EQ(ReadWholeFile(path), file);
    }
}

TEST(TagFileTag, AppendBytesKeepsThePosition) {
    ScratchDir dir;
    const std::string path = dir.Write("p.orq", kAudio);
    CStdLibFileIO io;
    ASSERT_EQ(io.Open(path.c_str()), 0);
    ASSERT_EQ(io.Seek(3, SEEK_FROM_START), 0);
    CFileTag tag(&io, false);
    ASSERT_EQ(tag.AppendBytes("tail", 4), 0);
    // The bytes go to the end of the file, but the position of the caller stays at 3.
    EXPECT_EQ(io.Tell(), 3);
    EXPECT_EQ(io.GetSize(), static_cast<int32_t>(kAudio.size() + 4));
}

TEST(TagID3, ReadingTheBlock) {
    // Fills the title area to its full 30 bytes, so the spaces have to be trimmed without a zero
    // byte to stop at.
    const std::string song = "Song" + std::string(26, ' ');
    // Text areas that are empty or hold only spaces give no field, but track and genre do even at
    // zero: track 0 reads as "0" and genre 0 as Blues. Genre bytes from 148 up read as
    // "Undefined". The title with a zero inside is built with its length of 5, as a plain literal
    // would end at "ab".
    const struct {
        const char* name;
        Bytes block;
        std::vector<std::pair<const char*, std::string>> fields;
    } cases[] = {
        {"trailing spaces", ID3Block({{3, song}, {97, std::string(28, ' ')}}, 0, 17),
         {{"Title", "Song"}, {"Comment", "<missing>"}, {"Track", "0"}, {"Genre", "Rock"}}},
        {"all areas", ID3Block({{3, "T"}, {33, "Ar"}, {63, "Al"}, {93, "1987"}, {97, "C"}}, 12, 0),
         {{"Title", "T"}, {"Artist", "Ar"}, {"Album", "Al"}, {"Year", "1987"},
          {"Comment", "C"}, {"Track", "12"}, {"Genre", "Blues"}}},
        {"genre 147", ID3Block({}, 255, 147), {{"Genre", "SynthPop"}, {"Track", "255"}}},
        {"genre 148", ID3Block({}, 1, 148), {{"Genre", "Undefined"}}},
        {"genre 200", ID3Block({}, 1, 200), {{"Genre", "Undefined"}}},
        {"genre 255", ID3Block({}, 1, 255), {{"Genre", "Undefined"}, {"Title", "<missing>"}}},
        {"text up to the first zero", ID3Block({{3, std::string("ab\0cd", 5)}}, 1, 1),
         {{"Title", "ab"}}},
        {"full-width area", ID3Block({{33, std::string(30, 'z')}}, 1, 1),
         {{"Artist", std::string(30, 'z')}}},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.Write("i.orq", Concat({kAudio, c.block}));
        CFileTag tag(path.c_str(), true);
        EXPECT_EQ(tag.GetTagBytes(), 128) << c.name;
        for (const auto& f : c.fields) {
            EXPECT_EQ(Field(&tag, f.first), f.second) << c.name << " " << f.first;
        }
    }
}

TEST(TagID3, ID3BlockWinsOverAnOrqTagInFrontOfIt) {
    ScratchDir dir;
    const std::string path =
        dir.Write("w.orq", Concat({kAudio, OrqTag({Item(2, 0, "Artist", StringValue("X"))}),
                                   ID3Block({{33, "Y"}}, 0, 0)}));
    CFileTag tag(path.c_str(), true);
    // Only the block at the end is measured and read; the ORQ tag stays hidden behind it, along
    // with its Artist.
    EXPECT_EQ(tag.GetTagBytes(), 128);
    EXPECT_FALSE(tag.GetHasORQTag());
    EXPECT_EQ(Field(&tag, "Artist"), "Y");
}

TEST(TagID3, BuildingTheBlock) {
    // Genre names match without regard to case, and unknown ones give 255. The track keeps the low
    // byte of its number: 300 - 256 = 44, and -1 becomes 255. Leading spaces and trailing letters
    // are tolerated, and text without a number gives 0. Long texts are cut to the width of their
    // area, 30 bytes for a title and 4 for a year.
    const struct {
        const char* field;
        const char* value;
        size_t offset;
        Bytes expected;
    } cases[] = {
        {"Genre", "rock", 127, {17}},
        {"Genre", "SYNTHPOP", 127, {147}},
        {"Genre", "Undefined", 127, {255}},
        {"Genre", "Polka Rock", 127, {255}},
        {"Track", "12", 126, {12}},
        {"Track", "300", 126, {44}},
        {"Track", "-1", 126, {255}},
        {"Track", "  7th", 126, {7}},
        {"Track", "none", 126, {0}},
        {"Track", "99999999999", 126, {255}},
        {"Title", "0123456789012345678901234567890123456789", 3,
         TextBytes("012345678901234567890123456789")},
        {"Year", "19999", 93, TextBytes("1999")},
        {"Comment", "short", 97, Concat({TextBytes("short"), Bytes(23, 0)})},
    };
    for (const auto& c : cases) {
        CFileTag tag(static_cast<CIO*>(nullptr), true);
        ASSERT_EQ(tag.SetField(c.field, c.value), 0);
        // Left without values, so the bytes compared below must all have been set by CreateID3Tag.
        unsigned char block[128];
        ASSERT_EQ(tag.CreateID3Tag(block), 0);
        EXPECT_EQ(std::memcmp(block, "TAG", 3), 0);
        EXPECT_EQ(Bytes(block + c.offset, block + c.offset + c.expected.size()), c.expected)
            << c.field << "=" << c.value;
        // The comment area of 28 bytes ends at 124. The zero behind it marks the next byte as a
        // track number.
        EXPECT_EQ(block[125], 0);
        if (std::strcmp(c.field, "Genre") != 0) {
            // Without a Genre field the byte must say that none is set; 0 would read back as
            // Blues.
            EXPECT_EQ(block[127], 255) << c.field;
        }
    }
    CFileTag empty(static_cast<CIO*>(nullptr), true);
    unsigned char block[128];
    // A tag without fields produces no block.
    EXPECT_EQ(empty.CreateID3Tag(block), -1);
    EXPECT_EQ(empty.CreateID3Tag(nullptr), -1);
}

TEST(TagGenreTable, NamesAndLookupAgree) {
    EXPECT_STREQ(GetGenreName(0), "Blues");
    EXPECT_STREQ(GetGenreName(79), "Hard Rock");
    EXPECT_STREQ(GetGenreName(80), "Folk");
    EXPECT_STREQ(GetGenreName(147), "SynthPop");
    // Indexes past either end give a name rather than null, so any genre byte in a file can be
    // shown.
    EXPECT_STREQ(GetGenreName(148), "Undefined");
    EXPECT_STREQ(GetGenreName(-1), "Undefined");
    // Every index survives a write and a read, so no two names collide when
    // letter case is ignored.
    for (int32_t i = 0; i < GENRE_COUNT; ++i) {
        ASSERT_NE(GetGenreName(i), nullptr) << i;
        // GetGenreName and FindGenreIndex must be exact inverses. A duplicate name would give back
        // a lower or higher index than the one it started from.
        EXPECT_EQ(FindGenreIndex(GetGenreName(i)), i) << GetGenreName(i);
    }
    // A null name is treated as unknown.
    EXPECT_EQ(FindGenreIndex(nullptr), GENRE_NONE);
}

}  // namespace
