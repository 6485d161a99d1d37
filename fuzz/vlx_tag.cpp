// Reads the tag at the end of arbitrary bytes, fetches every field the ways
// the program does, builds an ID3v1 block from the fields, then on the
// scratch copy saves the fields again and removes the tag. Saved fields
// must read back unchanged, and a removed tag must be gone or hidden by the
// empty 128-byte tag.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "io/error_codes.h"
#include "io/std_lib_file_io.h"
#include "tag/file_tag.h"
#include "vlx_harness.h"

using vlx_fuzz::check;

namespace {

struct Field {
    std::string name;
    std::vector<unsigned char> value;
    int32_t flags;
    bool operator==(const Field& other) const {
        return name == other.name && value == other.value && flags == other.flags;
    }
};

std::vector<Field> fields_of(CFileTag& tag) {
    std::vector<Field> fields;
    for (int32_t i = 0; i < tag.GetFieldCount(); ++i) {
        const CFileTagField* field = tag.GetTagField(i);
        check(field != nullptr, "every counted field exists");
        const unsigned char* value = field->GetFieldValue();
        fields.push_back({field->GetFieldName(),
                          std::vector<unsigned char>(value, value + field->GetFieldValueSize()),
                          field->GetFieldFlags()});
    }
    check(tag.GetTagField(tag.GetFieldCount()) == nullptr, "no field past the count");
    return fields;
}

void read_fields(CFileTag& tag, const std::vector<Field>& fields) {
    for (const Field& field : fields) {
        for (int32_t size : {0, 1, 30, 256}) {
            std::vector<char> buffer(static_cast<size_t>(size) + 1, '\x55');
            int32_t chars = size;
            check(tag.GetFieldString(field.name.c_str(), buffer.data(), &chars) == 0,
                  "a listed field is found");
            check(chars >= 0 && chars <= size, "string length within the buffer");
            check(buffer[static_cast<size_t>(size)] == '\x55', "nothing written past the buffer");
        }
        unsigned char id3_text[31] = {};
        tag.GetFieldForID3(field.name.c_str(), id3_text, 30);
    }
    char buffer[8];
    int32_t chars = sizeof buffer;
    check(tag.GetFieldString("\x01no such field", buffer, &chars) == -1 && chars == 0,
          "a missing field reads empty");
    unsigned char block[CFileTag::ID3_TAG_BYTES];
    check(tag.CreateID3Tag(block) == (fields.empty() ? -1 : 0), "ID3v1 block from the fields");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) {
        return 0;
    }
    vlx_fuzz::ScratchFile file("tagged.orq", data, size);
    const int32_t file_bytes = static_cast<int32_t>(size);

    std::vector<Field> fields;
    bool has_orq_tag = false;
    {
        CFileTag tag(file.path());
        const int32_t tag_bytes = tag.GetTagBytes();
        check(tag_bytes >= 0 && tag_bytes <= file_bytes, "the tag lies inside the file");
        check(!(tag.GetHasID3Tag() && tag.GetHasORQTag()), "one tag kind at a time");
        check(!tag.GetHasID3Tag() || tag_bytes == CFileTag::ID3_TAG_BYTES,
              "an ID3v1 block is 128 bytes");
        check(tag_bytes == 0 || tag.GetHasID3Tag() || tag.GetHasORQTag(), "bytes only for a tag");
        check(tag.GetFieldCount() >= 0 && tag.GetFieldCount() <= CFileTag::MAX_FIELDS,
              "field count");
        fields = fields_of(tag);
        read_fields(tag, fields);
        has_orq_tag = tag.GetHasORQTag();
    }

    // A tag object on a borrowed file object sees the same tag.
    {
        CStdLibFileIO io;
        check(io.Open(file.path()) == 0, "scratch copy opens");
        CFileTag tag(&io);
        check(fields_of(tag) == fields, "borrowed and owned file give the same fields");
        check(io.Tell() == 0, "analysing keeps the position");

        if (has_orq_tag) {
            // Saving replaces the old tag; the file then reads back the same
            // fields. A list too large for a tag cannot be saved at all, nor
            // one whose tag would hold "TAG" 128 bytes from the end, where
            // an ID3v1 block is looked for first.
            if (tag.Save(false) == ERROR_SUCCESS) {
                CFileTag again(&io);
                check(fields_of(again) == fields, "saved fields read back unchanged");
            }
        }
        check(tag.RemoveTag() == ERROR_SUCCESS, "removing tags from a file");
        const int32_t left = io.GetSize();
        CFileTag after(&io);
        // What is left may end in the empty tag that hides bytes reading as
        // a tag; only that tag may make the file longer.
        const bool hidden = after.GetHasORQTag() && after.GetTagBytes() == 128 &&
                            after.GetFieldCount() == 0;
        check(left >= 0 && left - (hidden ? 128 : 0) <= file_bytes, "removing only shortens");
        // Only a tag that is the whole file is kept (neither kind cuts a
        // file down to nothing).
        check(after.GetTagBytes() == 0 || after.GetTagBytes() == left || hidden,
              "every tag removed");
        tag.Save(true);
        CFileTag id3(&io);
        check(id3.GetHasID3Tag() == (tag.GetFieldCount() > 0) || after.GetTagBytes() != 0,
              "an ID3v1 block is saved for any fields");
    }
    return 0;
}
