#ifndef QELP_SORT_UNSORT_COMMON_H
#define QELP_SORT_UNSORT_COMMON_H

#include <cstddef>
#include <cstdint>

#include "sort/sort_work.h"

// Shared by the two inverses.

// Bucket starts of the transformed block (n bytes) into starts[0 .. 255],
// with starts[256] = n, counted from the block itself.
void unsort_bucket_starts(const uint8_t* block, uint32_t n, uint32_t* starts);

// Bucket starts from supplied counts alone, without reading the block: the
// caller must check them against T before it relies on them. Counts that
// do not add up to n return false (an inconsistent block); otherwise the
// starts rise from 0 to starts[256] = n.
bool unsort_starts_from_counts(const uint32_t* counts, uint32_t n, uint32_t* starts);

// Bucket starts from the supplied counts when there are any (unchecked, as
// above), else counted from the block.
bool unsort_starts(const uint8_t* block, uint32_t n, const uint32_t* counts, uint32_t* starts);

// Bytes of the inverses' successor table for `rows` rows.
size_t unsort_table_bytes(uint32_t rows);

// The kept successor table of the inverses in `work`, grown to n rows if
// smaller. Returns the table, or null when memory runs out.
uint32_t* unsort_prepare_areas(sort_work_areas& work, uint32_t n);

#endif
