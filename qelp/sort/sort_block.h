#ifndef QELP_SORT_SORT_BLOCK_H
#define QELP_SORT_SORT_BLOCK_H

#include <cstdint>

#include "common/status.h"
#include "sort/sort_work.h"

// Forward block-sorting transform of limited order k.
//
// For a block B of n bytes, every position q is keyed by the k bytes before
// it, nearest first (B[q-1], B[q-2], ..., B[q-k], wrapping from position 0
// to the block's end), compared as unsigned bytes; equal keys keep ascending
// q. Row r of the result is the r-th position q_r in that order, and the
// transformed block is T[r] = B[q_r]. The index is the row whose position is
// n - 1.
//
// Example: "abracadabra" at order 3 or 4 gives "bdbacrraaaa", index 10.

// The general routine, for 3 <= order <= 255 and order < n <= 16777216 - order.
// `buffer` has room for n + order - 1 bytes at least (the block pipeline
// gives n + order + 1); B[n .. n + order - 2] are used as scratch. Replaces
// B[0 .. n-1] by T and stores the index. The base area and maps are kept in
// `work` between blocks. Out of memory: work_memory, the block undefined.
qelp_status sort_block(uint8_t* buffer, uint32_t n, uint32_t* index, uint32_t order, sort_work_areas& work);

#endif
