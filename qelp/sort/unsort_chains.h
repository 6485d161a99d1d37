#ifndef QELP_SORT_UNSORT_CHAINS_H
#define QELP_SORT_UNSORT_CHAINS_H

#include <cstdint>

#include "common/byte_io.h"
#include "common/status.h"
#include "sort/sort_work.h"

// The unlimited-order walk made as several chains at once. Every row of the
// unlimited inverse has a fixed successor, so the walk can start anywhere:
// a few start rows are marked in the table, a chain runs from each until
// it reaches the next marked row, and the segments, put in the order in
// which they follow one another from the index row, are the walk. A single
// walk waits for one cache miss per step; the chains keep as many misses
// outstanding as there are lanes.
//
// The table is the packed one of the unlimited inverse: entry r holds the
// row's successor in bits 0 to 21 and T[r] in bits 24 to 31, so n must be
// below 2^22 (every block of a stream is). The chains mark their start rows
// with bit 22, which they leave set.

// Rows at or above this do not leave the marking bit free.
constexpr uint32_t unsort_chains_row_limit = 1u << 22;

// Takes the n steps of the walk from `index` (below n) into `destination`
// (n bytes), or, when it is null, to `out`, a buffer's room at a time, and
// returns what the single walk returns for the same table: ok when the n-th
// step comes back to `index`, else inconsistent_block with all n bytes
// written all the same (a damaged table splits into several cycles; the
// chains follow the index row's cycle round as the single walk does).
// write_failed when the output fails; work_memory when the chains' area
// cannot be had. The area is kept in `work` for the next block.
qelp_status unsort_walk_chains(uint32_t* successors, uint32_t n, uint32_t index, sort_work_areas& work,
                               uint8_t* destination, byte_io* out);

#endif
