#ifndef QELP_SORT_SUFFIX_ARRAY_H
#define QELP_SORT_SUFFIX_ARRAY_H

#include <cstdint>

// Suffix array of text[0 .. n-1] in linear time (induced sorting of the
// leftmost-S suffixes, recursing on their names). Suffixes compare as
// unsigned bytes; a suffix that is a prefix of another sorts first, as if
// the text ended in a symbol smaller than every byte.
//
// `suffixes` receives n entries: suffixes[r] is the start of the r-th
// smallest suffix. n < 2^31. Temporary memory beyond the n entries: n / 8
// bytes of type bits at the top level (halving per level) and one bucket
// table per level, 256 entries at the top and one per distinct name below
// (at most n / 2 entries).
// Returns false when that memory cannot be had (the entries are then
// meaningless).
bool suffix_array_build(const uint8_t* text, int32_t n, int32_t* suffixes);

#endif
