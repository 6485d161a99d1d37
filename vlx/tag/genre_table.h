#ifndef VLX_TAG_GENRE_TABLE_H
#define VLX_TAG_GENRE_TABLE_H

#include <cstdint>

// The ID3v1 genre names, indexed by the genre byte of an ID3v1 block.
constexpr int32_t GENRE_COUNT = 148;
constexpr uint8_t GENRE_NONE = 255;

// The name for `index`; "Undefined" for indices outside the table.
const char* GetGenreName(int32_t index);

// The index of the first name equal to `name` ignoring letter case, or
// GENRE_NONE (also for "Undefined" and null).
uint8_t FindGenreIndex(const char* name);

#endif
