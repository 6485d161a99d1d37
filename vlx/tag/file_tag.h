#ifndef VLX_TAG_FILE_TAG_H
#define VLX_TAG_FILE_TAG_H

#include <cstdint>
#include <memory>
#include <vector>

#include "io/cio.h"
#include "tag/file_tag_field.h"

// The tag at the end of a compressed file or link file, read into a list of
// named fields and written back as either kind of tag.
//
// Extensible tag: the items, then a 32-byte footer, last in the file
// (little-endian):
//   offset  width  footer content
//    0      8      "ORQTAGEX"
//    8      4      version (1000 written; at most 1000 accepted)
//   12      4      tag size: items + 32 (32 .. 16 MiB and within the file)
//   16      4      item count (at most 65536)
//   20      4      flags, 0
//   24      8      zero
// Item: value size (4), flags (4), name with terminator, value bytes.
//
// The other kind is the 128-byte ID3v1 block ("TAG" first); when the file
// ends with one, no extensible tag is looked for in front of it. A file
// without a readable tag, or a tag object whose file failed to open, simply
// has no tag. At most MAX_FIELDS fields are kept; further ones are dropped.
class CFileTag {
public:
    static constexpr int32_t MAX_FIELDS = 256;
    static constexpr int32_t ID3_TAG_BYTES = 128;
    static constexpr int32_t FOOTER_BYTES = 32;
    static constexpr int32_t CURRENT_TAG_VERSION = 1000;

    // Opens `filename` ("r+b") with its own file object.
    explicit CFileTag(const char* filename, bool analyze = true);
    // Works on a borrowed file object (may be null: no tag).
    explicit CFileTag(CIO* io, bool analyze = true);
    ~CFileTag();

    CFileTag(const CFileTag&) = delete;
    CFileTag& operator=(const CFileTag&) = delete;

    // Re-reads the tag at the end of the file into the field list; the file
    // position is kept. Always 0.
    int32_t Analyze();

    // Bytes at the end of the file taken by the tag: 128 for ID3v1, the
    // footer's tag size for an extensible tag, 0 for none.
    int32_t GetTagBytes();

    bool GetHasORQTag();
    bool GetHasID3Tag();

    // Copies the named field's value as a string. `buffer_chars` is in: the
    // buffer size; out: the string length when the value with its terminator
    // fit, else unchanged (the first buffer-size bytes are copied without a
    // terminator). 0, or -1 with an empty string and size 0 when there is no
    // such field.
    int32_t GetFieldString(const char* name, char* buffer, int32_t* buffer_chars);

    // Sets a field (replacing one of the same name in its place, or adding
    // it at the end). Value size -1: `value` is a string; a null or empty
    // string removes the field instead and returns -1. Returns 0 when a field
    // was stored, -1 for a null name or a full list.
    int32_t SetField(const char* name, const void* value, int32_t value_bytes = -1,
                     int32_t flags = 0);

    int32_t GetFieldCount();
    // The field at `index` in list order, or null.
    const CFileTagField* GetTagField(int32_t index);

    // Writes `count` bytes at the end of the file, keeping the position;
    // returns the Write result.
    int32_t AppendBytes(const void* bytes, int32_t count);

    // Replaces the tag at the end of the file by the fields, as an ID3v1
    // block (`use_id3`) or an extensible tag; an empty field list only
    // removes, as RemoveTag does. The new tag goes where RemoveTag would cut,
    // and takes the place of a terminator found there, since readers expect
    // the data directly in front of the last tag. A tag that would not read
    // back as itself there (an extensible tag with "TAG" 128 bytes before
    // the file's end) is not written, so that the data in front of it is
    // never misplaced: the file stays as it was and the result is -1. Else
    // -1 if removing failed, 1001 on a write failure, else 0.
    int32_t Save(bool use_id3);

    // Cuts the tag at the end of the file (the ID3v1 block or extensible tag
    // a reader finds there), keeping the position; re-reads the tag if
    // `reanalyze`. 0, or -1 if a cut failed.
    //
    // Unlike a plain cut of every stacked tag, this never removes more than
    // a reader could tell apart. The bytes in front of a tag may be data
    // that only look like a tag (a compressed file's WAV trailer ending in
    // an ID3v1 block), and nothing distinguishes them from a second tag. So
    // one tag is cut; when what then ends the file would read as a tag, the
    // terminator (see tag/tag_end.h) ends it instead, and a terminator is
    // never cut. Stacked tags thus leave their inner tags behind, hidden by
    // the terminator, which reads as an empty tag.
    int32_t RemoveTag(bool reanalyze = true);

    // Builds the 128-byte ID3v1 block from the fields. -1 without a
    // destination or without fields, else 0.
    int32_t CreateID3Tag(unsigned char* destination);

    // Sets field `name` from a fixed-width ID3v1 text area: the text up to
    // its first zero byte once trailing blanks and zeros are dropped; a
    // blank area removes the field. Returns SetField's result.
    int32_t SetFieldFromID3(const char* name, const unsigned char* text, int32_t width);

    // Writes exactly `width` (at most 256) bytes of field `name` to
    // `destination`: shorter values zero-padded, longer ones cut.
    int32_t GetFieldForID3(const char* name, unsigned char* destination, int32_t width);

private:
    // What RemoveTag does to the file: keep its first `keep` bytes, then
    // append a terminator if `needs_terminator`. `ends_in_terminator`: the
    // kept bytes already end in one.
    struct RemovalPlan {
        int32_t file_bytes;
        int32_t keep;
        bool ends_in_terminator;
        bool needs_terminator;
    };

    bool PlanRemoval(RemovalPlan* plan);
    int32_t ReplaceEnd(int32_t at, int32_t file_bytes, const unsigned char* bytes, int32_t count);
    bool ReadsBackAsItself(const unsigned char* tag, int32_t tag_bytes, bool is_id3, int32_t at);
    int32_t BuildTag(bool use_id3, std::vector<unsigned char>* tag);
    void ClearFields();
    int32_t FindField(const char* name) const;
    void EnsureAnalyzed();
    // Reads the footer at the end of the file; true with the tag size and
    // item count when it is an acceptable footer.
    bool ReadFooter(int32_t* tag_bytes, int32_t* item_count);
    bool EndsWithID3();
    void ParseID3(const unsigned char* block);
    void ParseItems(const unsigned char* items, int32_t bytes, int32_t item_count);

    std::unique_ptr<CIO> m_owned_file;
    CIO* m_file;
    bool m_analyzed;
    int32_t m_tag_bytes;
    std::unique_ptr<CFileTagField> m_fields[MAX_FIELDS];
    int32_t m_field_count;
    bool m_has_orq_tag;
    bool m_has_id3_tag;
};

#endif
