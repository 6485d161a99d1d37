#ifndef QELP_SORT_SORT_PAIR_COUNT_H
#define QELP_SORT_SORT_PAIR_COUNT_H

#include <cstdint>

// Adds 1 to counts[B[i] * 256 + B[i-1]] for every position i of the block
// of n >= 1 bytes, B[-1] read as B[n-1] (the pairs of the cyclic block).
// `counts` has 65536 entries.
void count_neighbour_pairs(const uint8_t* block, uint32_t n, uint32_t* counts);

#endif
