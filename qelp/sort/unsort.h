#ifndef QELP_SORT_UNSORT_H
#define QELP_SORT_UNSORT_H

#include <cstdint>

// Inverse block-sorting transforms. Both restore the n bytes of a block from
// its transformed form T and index, writing them into `destination` (n
// bytes), or, when `destination` is null, straight to standard output
// through io_put_byte, so a block needs no second buffer. `destination`
// may be `block` itself: the walks read only the successor table (for the
// unlimited inverse, when n is below 2^24, as every block of a stream is).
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
// orders 1 and 2 are treated as 3). Row numbers use 23 bits: n of 8388608
// or more is refused with "Error #6601" (the pipeline rejects such blocks
// before). The successor table is kept in sort_work between blocks.
void unsort_block(const uint8_t* block, uint8_t* destination, uint32_t n, uint32_t index,
                  const uint32_t* counts, uint32_t order);

// The same for standard output, with the walk left pending: the successor
// table is built (the transformed block is no longer needed when this
// returns) and the walk is made by the run decoder while it decodes the
// next block, or by unsort_finish_pending. Finishes a walk still pending
// first.
void unsort_block_deferred(const uint8_t* block, uint32_t n, uint32_t index, const uint32_t* counts,
                           uint32_t order);

// Makes the rest of the pending walk, if any, and checks that it ends at its
// index row (else "Error #6601" and abort).
void unsort_finish_pending();

// Forgets a pending walk without making it (a new stream starts).
void unsort_drop_pending();

// Inverse of sort_block_unlimited. It uses the same kept successor table.
void unsort_block_unlimited(const uint8_t* block, uint8_t* destination, uint32_t n, uint32_t index,
                            const uint32_t* counts);

// Between blocks the kept successor table is dead: its memory, grown to at
// least n bytes, for the pipeline to regroup a restored block into. Valid
// until the next inverse. Out of memory: "Error #6503", abort.
uint8_t* unsort_spare_bytes(uint32_t n);

#endif
