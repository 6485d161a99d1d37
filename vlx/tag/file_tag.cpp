/*
 * Reads, edits and writes the tag at the end of a file, which is either an ID3v1 block or a list
 * of items closed by a footer. Analyze loads the tag into an array of fields, and queries and
 * SetField call it on first use, then work on that array alone. The file changes only through
 * AppendBytes, Save and RemoveTag. The last two let PlanRemoval decide where the old tag starts
 * and ReplaceEnd do the writing and cutting. The helpers that look at the file's end move its
 * position, so the public methods that call them note it first and restore it afterwards.
 */
#include "tag/file_tag.h"

#include <cstring>
#include <vector>

#include "io/byte_order.h"
#include "io/error_codes.h"
#include "io/file_utils.h"
#include "io/std_lib_file_io.h"
#include "tag/tag_end.h"

namespace {

// Tag fields are signed 32-bit little-endian numbers.
int32_t ReadLE32(const unsigned char* p) { return static_cast<int32_t>(GetUInt32LE(p)); }

}  // namespace

// m_file borrows the pointer held by m_owned_file, so the class must declare m_owned_file before
// m_file: members are initialised in declaration order, not in the order of this list.
CFileTag::CFileTag(const char* filename, bool analyze)
    : m_owned_file(new CStdLibFileIO()),
      m_file(m_owned_file.get()),
      m_analyzed(false),
      m_tag_bytes(0),
      m_field_count(0),
      m_has_orq_tag(false),
      m_has_id3_tag(false) {
    // A file that does not open leaves a closed file object, which reads as
    // a file without a tag.
    m_file->Open(filename);
    if (analyze) {
        Analyze();
    }
}

// m_owned_file stays empty here, so `io` remains the caller's and must outlive this object. A null
// `io` acts as a file without a tag, and saving fields to it returns ERROR_IO_WRITE.
CFileTag::CFileTag(CIO* io, bool analyze)
    : m_file(io),
      m_analyzed(false),
      m_tag_bytes(0),
      m_field_count(0),
      m_has_orq_tag(false),
      m_has_id3_tag(false) {
    if (analyze) {
        Analyze();
    }
}

CFileTag::~CFileTag() {
    ClearFields();
}

// The slots below m_field_count are the ones in use, without gaps; the loops over the fields
// dereference them unchecked.
void CFileTag::ClearFields() {
    for (int32_t i = 0; i < m_field_count; ++i) {
        m_fields[i].reset();
    }
    m_field_count = 0;
}

// The comparison is case-sensitive, so "Title" and "TITLE" are two separate fields.
int32_t CFileTag::FindField(const char* name) const {
    for (int32_t i = 0; i < m_field_count; ++i) {
        if (std::strcmp(m_fields[i]->GetFieldName(), name) == 0) {
            return i;
        }
    }
    return -1;
}

void CFileTag::EnsureAnalyzed() {
    if (!m_analyzed) {
        Analyze();
    }
}

// Leaves the file position changed; PlanRemoval relies on its own callers to restore it.
bool CFileTag::EndsWithID3() {
    unsigned char id[3];
    return m_file->GetSize() > ID3_TAG_BYTES &&
           m_file->Seek(-ID3_TAG_BYTES, SEEK_FROM_END) == ERROR_SUCCESS &&
           ReadExactly(m_file, id, 3) == ERROR_SUCCESS && std::memcmp(id, "TAG", 3) == 0;
}

// Besides the documented limits, a tag must hold at least its footer and
// fit in the file: anything else cannot be a tag and must not be cut off.
bool CFileTag::ReadFooter(int32_t* tag_bytes, int32_t* item_count) {
    const int32_t file_bytes = m_file->GetSize();
    unsigned char footer[FOOTER_BYTES];
    if (file_bytes < FOOTER_BYTES || m_file->Seek(-FOOTER_BYTES, SEEK_FROM_END) != ERROR_SUCCESS ||
        ReadExactly(m_file, footer, FOOTER_BYTES) != ERROR_SUCCESS) {
        return false;
    }
    const int32_t version = ReadLE32(footer + 8);
    const int32_t size = ReadLE32(footer + 12);
    const int32_t count = ReadLE32(footer + 16);
    // The size covers the items and the footer, so a size of exactly FOOTER_BYTES is a valid tag
    // without items. Since the numbers are signed, a stored size of 0x80000000 or more reads as
    // negative and fails the lower bound.
    if (std::memcmp(footer, TAG_FOOTER_ID, sizeof(TAG_FOOTER_ID)) != 0 ||
        version > CURRENT_TAG_VERSION || count > TAG_MAX_ITEMS || size > TAG_MAX_BYTES ||
        size < FOOTER_BYTES || size > file_bytes) {
        return false;
    }
    *tag_bytes = size;
    *item_count = count;
    return true;
}

// Items are trusted only as far as the item area reaches: the walk stops at
// the first item whose header, name or value would run past its end.
void CFileTag::ParseItems(const unsigned char* items, int32_t bytes, int32_t item_count) {
    int32_t offset = 0;
    for (int32_t i = 0; i < item_count; ++i) {
        if (bytes - offset < 8) {
            return;
        }
        // An item is a 4-byte value length, 4 bytes of flags, the name with its NUL, then the
        // value. With offset 0, name "Title" and a 5-byte value, the name starts at 8, its NUL is
        // at 13, the value starts at 14 and the next item at 19.
        const int32_t value_bytes = ReadLE32(items + offset);
        const int32_t flags = ReadLE32(items + offset + 4);
        const int32_t name_start = offset + 8;
        const void* end = std::memchr(items + name_start, 0, static_cast<size_t>(bytes - name_start));
        if (end == nullptr) {
            return;
        }
        const int32_t value_start =
            static_cast<int32_t>(static_cast<const unsigned char*>(end) - items) + 1;
        // Compared by subtraction because value_start + value_bytes could overflow for a damaged
        // length. The right side is never negative, as the NUL was found inside the item area.
        if (value_bytes < 0 || value_bytes > bytes - value_start) {
            return;
        }
        // The result is ignored on purpose of continuing the walk: a repeated name replaces the
        // earlier value in its slot, and new names beyond MAX_FIELDS are dropped.
        SetField(reinterpret_cast<const char*>(items + name_start), items + value_start,
                 value_bytes, flags);
        offset = value_start + value_bytes;
    }
}

// Discards the fields in memory, including edits not yet saved, and loads them again from the
// file. Finding no tag is not an error.
int32_t CFileTag::Analyze() {
    ClearFields();
    m_tag_bytes = 0;
    // Must be set before parsing: ParseItems stores through SetField, whose EnsureAnalyzed would
    // otherwise call Analyze again without end.
    m_analyzed = true;
    m_has_orq_tag = false;
    m_has_id3_tag = false;
    if (m_file == nullptr) {
        return ERROR_SUCCESS;
    }
    const int32_t position = m_file->Tell();

    unsigned char block[ID3_TAG_BYTES];
    // The ID3v1 block is tried first and ends the search, so the two tag flags are never both set,
    // even if an item tag lies in front of the block.
    if (m_file->Seek(-ID3_TAG_BYTES, SEEK_FROM_END) == ERROR_SUCCESS &&
        ReadExactly(m_file, block, ID3_TAG_BYTES) == ERROR_SUCCESS &&
        std::memcmp(block, "TAG", 3) == 0) {
        m_has_id3_tag = true;
        m_tag_bytes = ID3_TAG_BYTES;
        ParseID3(block);
        m_file->Seek(position, SEEK_FROM_START);
        return ERROR_SUCCESS;
    }

    int32_t tag_bytes = 0;
    int32_t item_count = 0;
    if (ReadFooter(&tag_bytes, &item_count)) {
        // Set before the items are read, so a tag with a valid footer is still reported, with its
        // size but no fields, when its items cannot be read.
        m_has_orq_tag = true;
        m_tag_bytes = tag_bytes;
        const int32_t item_bytes = tag_bytes - FOOTER_BYTES;
        if (item_bytes > 0) {
            std::vector<unsigned char> items(static_cast<size_t>(item_bytes));
            if (m_file->Seek(-tag_bytes, SEEK_FROM_END) == ERROR_SUCCESS &&
                ReadExactly(m_file, items.data(), static_cast<uint32_t>(item_bytes)) ==
                    ERROR_SUCCESS) {
                ParseItems(items.data(), item_bytes, item_count);
            }
        }
    }
    m_file->Seek(position, SEEK_FROM_START);
    return ERROR_SUCCESS;
}

int32_t CFileTag::GetTagBytes() {
    EnsureAnalyzed();
    return m_tag_bytes;
}

bool CFileTag::GetHasORQTag() {
    EnsureAnalyzed();
    return m_has_orq_tag;
}

bool CFileTag::GetHasID3Tag() {
    EnsureAnalyzed();
    return m_has_id3_tag;
}

int32_t CFileTag::GetFieldCount() {
    EnsureAnalyzed();
    return m_field_count;
}

// The pointer stays owned by this object and becomes invalid once that field is replaced or
// removed, or Analyze runs again.
const CFileTagField* CFileTag::GetTagField(int32_t index) {
    EnsureAnalyzed();
    if (index < 0 || index >= m_field_count) {
        return nullptr;
    }
    return m_fields[index].get();
}

int32_t CFileTag::GetFieldString(const char* name, char* buffer, int32_t* buffer_chars) {
    EnsureAnalyzed();
    if (buffer == nullptr || buffer_chars == nullptr) {
        return ERROR_UNDEFINED;
    }
    const int32_t index = name != nullptr ? FindField(name) : -1;
    if (index < 0) {
        if (*buffer_chars > 0) {
            buffer[0] = '\0';
        }
        *buffer_chars = 0;
        return ERROR_UNDEFINED;
    }
    const CFileTagField* field = m_fields[index].get();
    const int32_t length = field->GetValueStringLength();
    // Strictly less, to leave room for the NUL: a value of 5 characters needs a capacity of 6, and
    // *buffer_chars comes back as 5.
    if (length < *buffer_chars) {
        if (length > 0) {
            std::memcpy(buffer, field->GetFieldValue(), static_cast<size_t>(length));
        }
        buffer[length] = '\0';
        *buffer_chars = length;
    } else if (*buffer_chars > 0) {
        std::memcpy(buffer, field->GetFieldValue(), static_cast<size_t>(*buffer_chars));
    }
    return ERROR_SUCCESS;
}

// Changes the field in memory only; the file follows at the next Save. A value_bytes of -1 with a
// null or empty value removes the field, whereas 0 stores an empty value.
int32_t CFileTag::SetField(const char* name, const void* value, int32_t value_bytes,
                           int32_t flags) {
    EnsureAnalyzed();
    if (name == nullptr || value_bytes < -1 || (value_bytes > 0 && value == nullptr)) {
        return ERROR_UNDEFINED;
    }
    const int32_t index = FindField(name);
    if (index >= 0) {
        m_fields[index].reset();
    }
    if (value_bytes == -1 && (value == nullptr || *static_cast<const char*>(value) == '\0')) {
        if (index >= 0) {
            // Closes the gap and keeps the order: removing index 1 of 4 moves 2 to 1 and 3 to 2,
            // and the count drops to 3.
            for (int32_t i = index; i + 1 < m_field_count; ++i) {
                m_fields[i] = std::move(m_fields[i + 1]);
            }
            --m_field_count;
        }
        return ERROR_UNDEFINED;
    }
    // The limit applies to new names only, so an existing field can still be replaced when the
    // array is full.
    if (index < 0 && m_field_count >= MAX_FIELDS) {
        return ERROR_UNDEFINED;
    }
    std::unique_ptr<CFileTagField> field(new CFileTagField(name, value, value_bytes, flags));
    if (index >= 0) {
        m_fields[index] = std::move(field);
    } else {
        m_fields[m_field_count++] = std::move(field);
    }
    return ERROR_SUCCESS;
}

// Writes behind whatever the file ends in, a tag included, and leaves the fields, tag size and
// flags in memory as they were.
int32_t CFileTag::AppendBytes(const void* bytes, int32_t count) {
    if (m_file == nullptr || count < 0) {
        return ERROR_IO_WRITE;
    }
    const int32_t position = m_file->Tell();
    int32_t result = m_file->Seek(0, SEEK_FROM_END) == ERROR_SUCCESS
                         ? WriteExactly(m_file, bytes, static_cast<uint32_t>(count))
                         : ERROR_IO_WRITE;
    m_file->Seek(position, SEEK_FROM_START);
    return result;
}

// Removal and saving share one plan: what RemoveTag would cut, and whether a
// terminator must then end the file.
bool CFileTag::PlanRemoval(RemovalPlan* plan) {
    plan->file_bytes = m_file != nullptr ? m_file->GetSize() : -1;
    if (plan->file_bytes < 0) {
        return false;
    }
    // `keep` is the length that stays after the cut; starting at the full length means that
    // nothing is removed.
    plan->keep = plan->file_bytes;
    plan->ends_in_terminator = false;
    plan->needs_terminator = false;
    unsigned char end[TAG_END_WINDOW];
    int32_t count = 0;
    if (ReadEndWindow(m_file, plan->file_bytes, end, &count) != ERROR_SUCCESS) {
        return false;
    }
    // Checked before the footer, since a terminator itself reads as an empty tag and would
    // otherwise be cut off as one.
    if (IsTerminatorTag(end, count)) {
        plan->ends_in_terminator = true;
        return true;
    }
    int32_t tag_bytes = 0;
    int32_t item_count = 0;
    // Same order as in Analyze, so the tag that is cut is the kind that was read. Only one tag is
    // taken, even if another lies in front of it.
    if (EndsWithID3()) {
        tag_bytes = ID3_TAG_BYTES;
    } else if (plan->file_bytes > FOOTER_BYTES && !ReadFooter(&tag_bytes, &item_count)) {
        tag_bytes = 0;
    }
    if (tag_bytes == 0) {
        return true;
    }
    // A 1000-byte file ending in a 128-byte ID3v1 block gives keep = 872. The window is then read
    // again at that length, because the bytes exposed there may look like a tag themselves and
    // would need a terminator behind them.
    plan->keep = plan->file_bytes - tag_bytes;
    if (ReadEndWindow(m_file, plan->keep, end, &count) != ERROR_SUCCESS) {
        return false;
    }
    plan->ends_in_terminator = IsTerminatorTag(end, count);
    plan->needs_terminator = !plan->ends_in_terminator && EndReadsAsTag(end, count);
    return true;
}

// Writes `bytes` at `at` and cuts the file behind them, so that the old end
// is replaced without ever leaving the file shorter in between.
int32_t CFileTag::ReplaceEnd(int32_t at, int32_t file_bytes, const unsigned char* bytes,
                             int32_t count) {
    if (m_file->Seek(at, SEEK_FROM_START) != ERROR_SUCCESS) {
        return ERROR_UNDEFINED;
    }
    if (count > 0 && WriteExactly(m_file, bytes, static_cast<uint32_t>(count)) != ERROR_SUCCESS) {
        return ERROR_IO_WRITE;
    }
    // Cuts only if old bytes remain behind the new ones. With at = 900 and a 1000-byte file, 60
    // bytes leave 40 to cut, while 150 bytes have already extended the file to 1050. A count of 0
    // makes this a plain cut.
    if (file_bytes > at + count && m_file->Truncate() != ERROR_SUCCESS) {
        return ERROR_UNDEFINED;
    }
    return ERROR_SUCCESS;
}

// A reader looks for an ID3v1 block first, so an extensible tag is read back
// as itself only when the bytes 128 before the file's new end do not spell
// "TAG", whether they belong to the tag or to what lies in front of it.
bool CFileTag::ReadsBackAsItself(const unsigned char* tag, int32_t tag_bytes, bool is_id3,
                                 int32_t at) {
    // Summed in 64 bits, as position plus tag size may exceed 32. An end below 128 leaves no room
    // for an ID3v1 block.
    const int64_t end = static_cast<int64_t>(at) + tag_bytes;
    if (is_id3 || end < ID3_TAG_BYTES) {
        return true;
    }
    unsigned char id[3];
    if (tag_bytes >= ID3_TAG_BYTES) {
        std::memcpy(id, tag + tag_bytes - ID3_TAG_BYTES, 3);
    } else {
        // The three bytes may straddle the tag's start.
        const int32_t front = ID3_TAG_BYTES - tag_bytes;
        // A 127-byte tag gives front = 1, so one byte comes from the file and two from the tag; a
        // 100-byte tag gives front = 28, so all three come from the file. The seek cannot go below
        // 0 because the end is at least 128.
        const int32_t from_file = front < 3 ? front : 3;
        if (m_file->Seek(at - front, SEEK_FROM_START) != ERROR_SUCCESS ||
            ReadExactly(m_file, id, static_cast<uint32_t>(from_file)) != ERROR_SUCCESS) {
            return false;
        }
        std::memcpy(id + from_file, tag, static_cast<size_t>(3 - from_file));
    }
    return std::memcmp(id, "TAG", 3) != 0;
}

int32_t CFileTag::BuildTag(bool use_id3, std::vector<unsigned char>* tag) {
    if (use_id3) {
        tag->assign(ID3_TAG_BYTES, 0);
        CreateID3Tag(tag->data());
        return ERROR_SUCCESS;
    }
    int64_t total = FOOTER_BYTES;
    for (int32_t i = 0; i < m_field_count; ++i) {
        total += m_fields[i]->GetItemBytes();
    }
    if (total > TAG_MAX_BYTES) {
        // A larger tag would not be recognised when the file is read back.
        return ERROR_IO_WRITE;
    }
    // Sized exactly from GetItemBytes, so WriteItem must write just that many bytes per field for
    // the footer to land in the last FOOTER_BYTES. The total passed to the footer includes the
    // footer, as ReadFooter expects.
    tag->assign(static_cast<size_t>(total), 0);
    unsigned char* out = tag->data();
    for (int32_t i = 0; i < m_field_count; ++i) {
        m_fields[i]->WriteItem(out);
        out += m_fields[i]->GetItemBytes();
    }
    WriteTagFooter(out, static_cast<int32_t>(total), m_field_count);
    return ERROR_SUCCESS;
}

int32_t CFileTag::Save(bool use_id3) {
    // Saving fields that were never read would lose the file's tag.
    EnsureAnalyzed();
    if (m_field_count == 0) {
        // No new analysis is needed: there are no fields, and the size and flags are set below.
        if (RemoveTag(false) != ERROR_SUCCESS) {
            return ERROR_UNDEFINED;
        }
        // What is left may end in a terminator, which reads as an empty tag.
        const int32_t position = m_file != nullptr ? m_file->Tell() : -1;
        RemovalPlan plan;
        const bool terminated = PlanRemoval(&plan) && plan.ends_in_terminator;
        if (m_file != nullptr) {
            m_file->Seek(position, SEEK_FROM_START);
        }
        m_tag_bytes = terminated ? TERMINATOR_TAG_BYTES : 0;
        m_has_id3_tag = false;
        m_has_orq_tag = terminated;
        return ERROR_SUCCESS;
    }
    std::vector<unsigned char> tag;
    // Built in memory before the file is touched, so a tag that is too large leaves the file
    // unchanged.
    const int32_t built = BuildTag(use_id3, &tag);
    if (built != ERROR_SUCCESS) {
        return built;
    }
    const int32_t tag_bytes = static_cast<int32_t>(tag.size());
    if (m_file == nullptr) {
        return ERROR_IO_WRITE;
    }
    const int32_t position = m_file->Tell();
    RemovalPlan plan;
    if (!PlanRemoval(&plan)) {
        return ERROR_IO_WRITE;
    }
    // The new tag takes the terminator's place, for it must follow the data
    // directly; where it could not end the file unmistakably there, the
    // file stays as it was.
    const int32_t at = plan.ends_in_terminator ? plan.keep - TERMINATOR_TAG_BYTES : plan.keep;
    int32_t result = ERROR_UNDEFINED;
    if (ReadsBackAsItself(tag.data(), tag_bytes, use_id3, at)) {
        // Overwrites the old tag and any terminator in front of it from `at` on. If the check
        // above fails, nothing is written and the result stays ERROR_UNDEFINED.
        result = ReplaceEnd(at, plan.file_bytes, tag.data(), tag_bytes);
    }
    m_file->Seek(position, SEEK_FROM_START);
    // Updated only on success, so after a failed write the size and flags still describe the tag
    // known before.
    if (result == ERROR_SUCCESS) {
        m_tag_bytes = tag_bytes;
        m_has_id3_tag = use_id3;
        m_has_orq_tag = !use_id3;
    }
    return result;
}

// Cuts at most one tag per call. Without `reanalyze`, fields already loaded stay in memory, and a
// later Save writes them back.
int32_t CFileTag::RemoveTag(bool reanalyze) {
    bool failed = false;
    if (m_file != nullptr) {
        const int32_t position = m_file->Tell();
        RemovalPlan plan;
        if (PlanRemoval(&plan)) {
            // The terminator is written over the start of the old tag and the rest is cut behind
            // it. If neither branch applies, the file already ends without a tag or in a
            // terminator, and nothing is written.
            if (plan.needs_terminator) {
                unsigned char terminator[TERMINATOR_TAG_BYTES];
                BuildTerminatorTag(terminator);
                failed = ReplaceEnd(plan.keep, plan.file_bytes, terminator,
                                    TERMINATOR_TAG_BYTES) != ERROR_SUCCESS;
            } else if (plan.keep < plan.file_bytes) {
                failed = ReplaceEnd(plan.keep, plan.file_bytes, nullptr, 0) != ERROR_SUCCESS;
            }
        }
        m_file->Seek(position, SEEK_FROM_START);
    }
    if (reanalyze && !failed) {
        Analyze();
    }
    return failed ? ERROR_UNDEFINED : ERROR_SUCCESS;
}
