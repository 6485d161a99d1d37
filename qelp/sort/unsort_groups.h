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
// Group vectors: byte r is 1 when row r starts a group, else 0; byte n is a
// spare. They take unsort_group_bytes(n) bytes. A byte rather than a bit
// per row lets a pass store a row's mark without reading its neighbours'
// back: each refinement writes every row's byte exactly once.

// Bytes of one group vector for n rows.
inline size_t unsort_group_bytes(uint32_t n) { return size_t(n) + 1; }

// Marks the groups of order 2 in `marks` and returns their number; stores
// every row's target into `targets` (n entries). `starts` are the 257
// bucket starts (starts[256] = n) that the caller derived from counts it
// did not check against T: a count that disagrees with the block ends the
// process with "Error #6601" before any target is used.
uint32_t order2_groups(uint8_t* marks, uint32_t* targets, const uint8_t* block, const uint32_t* starts,
                       uint32_t n);

// Marks in `to` the groups of order m + 1 into which those of order m
// marked in `from` split, writing all n marks. Returns their number.
// `few_groups` (a speed hint only) says that the groups of order m are few
// and large, say below one for 64 rows.
uint32_t refine_groups(const uint8_t* from, uint8_t* to, const uint8_t* block, const uint32_t* targets, uint32_t n,
                       bool few_groups);

// The limited-order successor table for the groups marked in `marks`: the
// first row of a group holding byte x gets the first row of its successor
// group, every later row of the group holding x that first row's number
// with bit 23 set. Bits 24 .. 31 of every entry hold the row's byte.
// `successors` holds the targets of order2_groups on entry.
void build_successors(const uint8_t* marks, uint32_t* successors, const uint8_t* block, uint32_t n);

#endif
