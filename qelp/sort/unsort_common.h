#ifndef QELP_SORT_UNSORT_COMMON_H
#define QELP_SORT_UNSORT_COMMON_H

#include <cstdint>

// Shared by the two inverses.

// Bucket starts of the transformed block (n bytes) into starts[0 .. 255],
// with starts[256] = n, counted from the block itself.
void unsort_bucket_starts(const uint8_t* block, uint32_t n, uint32_t* starts);

// Bucket starts from supplied counts alone, without reading the block: the
// caller must check them against T before it relies on them. Counts that
// do not add up to n end the process with "Error #6601", so the starts rise
// from 0 to starts[256] = n.
void unsort_starts_from_counts(const uint32_t* counts, uint32_t n, uint32_t* starts);

// Bucket starts from the supplied counts when there are any (unchecked, as
// above), else counted from the block.
void unsort_starts(const uint8_t* block, uint32_t n, const uint32_t* counts, uint32_t* starts);

// The kept successor table of the inverses, grown to n rows if smaller.
// Returns the table. Out of memory: "Error #6503".
uint32_t* unsort_prepare_areas(uint32_t n);

#endif
