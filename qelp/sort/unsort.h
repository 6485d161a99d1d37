#ifndef QELP_SORT_UNSORT_H
#define QELP_SORT_UNSORT_H

#include <cstdint>

// Inverse block-sorting transforms. Both restore the n bytes of a block from
// its transformed form T and index, writing them into `destination` (n
// bytes), or, when `destination` is null, straight to standard output
// through io_put_byte, so a block needs no second buffer.
//
// `counts` are the 256 byte counts of T, as the run decoder gathers them;
// null makes the routine count T itself. Supplied counts are checked
// against T.
//
// Damaged input never makes them read or write outside T, the destination
// or their work areas. An index not below n, counts that disagree with T,
// or a successor walk that does not come back to the index row (a changed
// byte or index) print "Error #6601" and abort; bytes already written to
// standard output stay written. Out of memory: "Error #6503", abort.
// n = 0 restores nothing.

// Inverse of sort_block / sort_block_order4 at order k (k other than 0;
// orders 1 and 2 are treated as 3). n must be below 8388608. The group
// vectors and the successor table are kept in sort_work between blocks.
void unsort_block(const uint8_t* block, uint8_t* destination, uint32_t n, uint32_t index,
                  const uint32_t* counts, uint32_t order);

// Inverse of sort_block_unlimited. Its successor table is allocated per call.
void unsort_block_unlimited(const uint8_t* block, uint8_t* destination, uint32_t n, uint32_t index,
                            const uint32_t* counts);

// Internal steps of unsort_block, exposed for tests.

// Refines the context groups marked in `from` (groups of order m) into
// groups of order m + 1 by adding their first rows to `to`, which must
// already mark only starts of groups of order m + 1 or coarser. `starts`
// holds the 256 bucket starts of T followed by n. Returns the number of
// groups of order m + 1.
uint32_t refine_groups(const uint8_t* from, uint8_t* to, const uint8_t* block, const uint32_t* starts,
                       uint32_t n);

// Fills `successors` for the groups marked in `bits`: the first row of a
// group holding byte x gets the first row of its successor group (a row
// number, bit 23 clear); every later row of the group holding x gets that
// first row's number with bit 23 set.
void build_successors(const uint8_t* bits, uint32_t* successors, const uint8_t* block,
                      const uint32_t* starts, uint32_t n);

// Bucket starts of T from `counts` (or from T itself when null), with
// starts[256] = n. Counts that differ from T's end the process with
// "Error #6601".
void unsort_bucket_starts(const uint8_t* block, uint32_t n, const uint32_t* counts, uint32_t* starts);

#endif
