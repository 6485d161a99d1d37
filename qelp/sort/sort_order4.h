#ifndef QELP_SORT_SORT_ORDER4_H
#define QELP_SORT_SORT_ORDER4_H

#include <cstdint>

#include "common/status.h"
#include "sort/sort_work.h"

// The order-4 transform in two passes over 16-bit keys: the same output
// and index as sort_block(buffer, n, index, 4) on every block, for n >= 5.
// Needs no room behind the block. Its work areas (65536 counts, n 16-bit
// keys and n bytes) are kept in `work` between blocks.
// Out of memory: work_memory.
qelp_status sort_block_order4(uint8_t* buffer, uint32_t n, uint32_t* index, sort_work_areas& work);

#endif
