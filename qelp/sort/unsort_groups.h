#ifndef QELP_SORT_UNSORT_GROUPS_H
#define QELP_SORT_UNSORT_GROUPS_H

#include <cstddef>
#include <cstdint>

#include "sort/unsort_walk.h"

// The passes of the limited-order inverse that find the context groups and
// build its successor table. Every pass sends each row r to the same target
// row: the next unused row of bucket T[r], taken in row order. Counting
// that out anew in every pass would make each row wait for the previous
// one's counter whenever both hold the same byte (on sorted data, most of
// the time), so the order-2 pass stores the targets once, in the table that
// build_successors later overwrites with the successor entries. What the
// later passes keep per byte value (the group of the latest row holding
// it) a row overwrites without reading it first, so rows seldom wait for
// each other.
//
// The group marks ride in the same table while the groups are found:
// targets are below 2^23, so bits 23 and 24 of a row's entry hold its mark
// in two group vectors, the one a pass reads and the one it writes (1 where
// the row starts a group). The inverse then needs no memory beyond the
// table and the block.

constexpr uint32_t unsort_mark_shift = 23;

// The mark of a row in vector v (0 or 1), from its entry.
inline uint32_t unsort_mark(uint32_t entry, uint32_t v) { return (entry >> (unsort_mark_shift + v)) & 1; }

// Stores every row's target into `table` (n entries) and marks the groups
// of order 2 in its vector 0, vector 1 left clear; stores their number in
// *group_count. `starts` are the 257 bucket starts (starts[256] = n) that
// the caller derived from counts it did not check against T: a count that
// disagrees with the block returns false before any target is used (the
// block is inconsistent).
bool order2_groups(uint32_t* table, const uint8_t* block, const uint32_t* starts, uint32_t n,
                   uint32_t* group_count);

// Marks in vector 1 - v the groups of order m + 1 into which those of order
// m marked in vector v split, writing every row's mark there and leaving
// vector v and the targets as they were. Returns their number.
// `few_groups` (a speed hint only) says that the groups of order m are few
// and large, say below one for 64 rows.
uint32_t refine_groups(uint32_t* table, uint32_t v, const uint8_t* block, uint32_t n, bool few_groups);

// The limited-order successor table for the groups marked in vector v,
// over the targets: the first row of a group holding byte x gets the first
// row of its successor group, every later row of the group holding x that
// first row's number with bit 23 set. Bits 24 .. 31 of every entry hold
// the row's byte.
void build_successors(uint32_t* table, uint32_t v, const uint8_t* block, uint32_t n);

#endif
