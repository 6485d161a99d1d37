/*
 * Builds extensible-tag footers and the terminator, and judges whether a file's last bytes would
 * read as a tag. ReadEndWindow fetches those bytes with their count, the form in which
 * EndReadsAsTag and IsTerminatorTag take them.
 */
#include "tag/tag_end.h"

#include <cstring>

#include "io/byte_order.h"
#include "io/error_codes.h"
#include "io/file_utils.h"

const char TAG_FOOTER_ID[8] = {'O', 'R', 'Q', 'T', 'A', 'G', 'E', 'X'};

void WriteTagFooter(unsigned char* out, int32_t tag_bytes, int32_t item_count) {
    // Clearing first supplies the zero flags and reserved bytes, which no later line writes.
    std::memset(out, 0, TAG_FOOTER_BYTES);
    std::memcpy(out, TAG_FOOTER_ID, sizeof(TAG_FOOTER_ID));
    PutUInt32LE(out + 8, static_cast<uint32_t>(TAG_FOOTER_VERSION));
    PutUInt32LE(out + 12, static_cast<uint32_t>(tag_bytes));
    PutUInt32LE(out + 16, static_cast<uint32_t>(item_count));
}

void BuildTerminatorTag(unsigned char* destination) {
    std::memset(destination, 0, TERMINATOR_TAG_BYTES - TAG_FOOTER_BYTES);
    WriteTagFooter(destination + TERMINATOR_TAG_BYTES - TAG_FOOTER_BYTES, TERMINATOR_TAG_BYTES, 0);
}

// EndReadsAsTag is also true for a terminator, so only this exact comparison tells the two cases
// apart.
bool IsTerminatorTag(const unsigned char* bytes, int32_t count) {
    if (count != TERMINATOR_TAG_BYTES) return false;
    unsigned char terminator[TERMINATOR_TAG_BYTES];
    BuildTerminatorTag(terminator);
    return std::memcmp(bytes, terminator, TERMINATOR_TAG_BYTES) == 0;
}

bool EndReadsAsTag(const unsigned char* end, int32_t count) {
    if (count >= ID3V1_BLOCK_BYTES &&
        std::memcmp(end + count - ID3V1_BLOCK_BYTES, "TAG", 3) == 0) {
        return true;
    }
    if (count < TAG_FOOTER_BYTES) return false;
    const unsigned char* footer = end + count - TAG_FOOTER_BYTES;
    // The values are compared as signed with no lower bound, so a stored size of 0xFFFFFFFF
    // becomes -1 and passes.
    const int32_t version = static_cast<int32_t>(GetUInt32LE(footer + 8));
    const int32_t size = static_cast<int32_t>(GetUInt32LE(footer + 12));
    const int32_t items = static_cast<int32_t>(GetUInt32LE(footer + 16));
    return std::memcmp(footer, TAG_FOOTER_ID, sizeof(TAG_FOOTER_ID)) == 0 &&
           version <= TAG_FOOTER_VERSION && items <= TAG_MAX_ITEMS && size <= TAG_MAX_BYTES;
}

int32_t ReadEndWindow(CIO* file, int32_t end, unsigned char* out, int32_t* count) {
    *count = 0;
    if (file == nullptr || end < 0) return ERROR_UNDEFINED;
    // With `end` 1000 this reads 128 bytes from 872; with `end` 50, all 50 from 0.
    const int32_t bytes = end < TAG_END_WINDOW ? end : TAG_END_WINDOW;
    if (file->Seek(end - bytes, SEEK_FROM_START) != ERROR_SUCCESS) return ERROR_UNDEFINED;
    const int32_t result = ReadExactly(file, out, static_cast<uint32_t>(bytes));
    // The count stays 0 after a failed read, so partly filled bytes are not reported as valid.
    if (result == ERROR_SUCCESS) *count = bytes;
    return result;
}
