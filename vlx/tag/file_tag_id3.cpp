// The ID3v1 side of CFileTag: reading a 128-byte block into the standard
// fields and building one from them.
//
//   offset  width  field
//    0      3      "TAG"
//    3     30      Title
//   33     30      Artist
//   63     30      Album
//   93      4      Year
//   97     28      Comment
//  125      1      zero (written), ignored (read)
//  126      1      Track, unsigned
//  127      1      Genre index; 255 = none
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "io/error_codes.h"
#include "tag/file_tag.h"
#include "tag/genre_table.h"

namespace {

constexpr int32_t FIELD_BUFFER_BYTES = 256;

struct ID3TextArea {
    const char* name;
    int32_t offset;
    int32_t width;
};

// The order in which the fields are created from a block.
constexpr ID3TextArea TEXT_AREAS[] = {
    {"Artist", 33, 30}, {"Album", 63, 30}, {"Title", 3, 30}, {"Comment", 97, 28}, {"Year", 93, 4},
};

// Base-10 value with 32-bit limits, so every build gives the same low byte.
uint8_t TrackByte(const char* text) {
    long long value = std::strtoll(text, nullptr, 10);
    if (value > std::numeric_limits<int32_t>::max()) {
        value = std::numeric_limits<int32_t>::max();
    } else if (value < std::numeric_limits<int32_t>::min()) {
        value = std::numeric_limits<int32_t>::min();
    }
    return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFF);
}

}  // namespace

void CFileTag::ParseID3(const unsigned char* block) {
    for (const ID3TextArea& area : TEXT_AREAS) {
        SetFieldFromID3(area.name, block + area.offset, area.width);
    }
    char track[8];
    std::snprintf(track, sizeof(track), "%u", static_cast<unsigned>(block[126]));
    SetField("Track", track, -1);
    SetField("Genre", GetGenreName(block[127]), -1);
}

int32_t CFileTag::SetFieldFromID3(const char* name, const unsigned char* text, int32_t width) {
    if (text == nullptr || width < 0 || width >= FIELD_BUFFER_BYTES) {
        return ERROR_UNDEFINED;
    }
    char buffer[FIELD_BUFFER_BYTES] = {};
    std::memcpy(buffer, text, static_cast<size_t>(width));
    for (int32_t i = width - 1; i >= 0 && (buffer[i] == ' ' || buffer[i] == '\0'); --i) {
        buffer[i] = '\0';
    }
    return SetField(name, buffer, -1);
}

int32_t CFileTag::GetFieldForID3(const char* name, unsigned char* destination, int32_t width) {
    if (destination == nullptr || width < 0 || width > FIELD_BUFFER_BYTES) {
        return ERROR_UNDEFINED;
    }
    char buffer[FIELD_BUFFER_BYTES] = {};
    int32_t size = FIELD_BUFFER_BYTES;
    GetFieldString(name, buffer, &size);
    std::memcpy(destination, buffer, static_cast<size_t>(width));
    return ERROR_SUCCESS;
}

int32_t CFileTag::CreateID3Tag(unsigned char* destination) {
    if (destination == nullptr) {
        return ERROR_UNDEFINED;
    }
    EnsureAnalyzed();
    if (m_field_count == 0) {
        return ERROR_UNDEFINED;
    }
    std::memset(destination, 0, ID3_TAG_BYTES);
    std::memcpy(destination, "TAG", 3);
    for (const ID3TextArea& area : TEXT_AREAS) {
        GetFieldForID3(area.name, destination + area.offset, area.width);
    }

    // One spare byte keeps a value that fills the buffer terminated.
    char text[FIELD_BUFFER_BYTES + 1] = {};
    int32_t size = FIELD_BUFFER_BYTES;
    GetFieldString("Track", text, &size);
    destination[126] = TrackByte(text);

    std::memset(text, 0, sizeof(text));
    size = FIELD_BUFFER_BYTES;
    destination[127] = GENRE_NONE;
    if (GetFieldString("Genre", text, &size) == ERROR_SUCCESS) {
        destination[127] = FindGenreIndex(text);
    }
    return ERROR_SUCCESS;
}
