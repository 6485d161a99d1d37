#ifndef QELP_SORT_UNSORT_H
#define QELP_SORT_UNSORT_H

#include <cstdint>

#include "common/byte_io.h"
#include "common/status.h"
#include "sort/sort_work.h"
#include "sort/unsort_walk.h"

// Inverse block-sorting transforms. Both restore the n bytes of a block from
// its transformed form T and index, writing them into `destination` (n
// bytes), or, when `destination` is null, straight to the output `out`, so
// a block needs no second buffer. `destination` may be `block` itself: the
// walks read only the successor table (for the unlimited inverse, when n is
// below 2^24, as every block of a stream is). The successor table is kept
// in `work` between blocks.
//
// `counts` are the 256 byte counts of T, as the run decoder gathers them;
// null makes the routine count T itself. Supplied counts are checked
// against T.
//
// Damaged input never makes them read or write outside T, the destination
// or their work areas. An index not below n, counts that disagree with T,
// or a successor walk that does not come back to the index row (a changed
// byte or index) return inconsistent_block; bytes already handed to the
// output stay there. Out of memory: work_memory. An output that fails
// ends the walk at once with write_failed. n = 0 restores nothing.

// Inverse of sort_block / sort_block_order4 at order k (k other than 0;
// orders 1 and 2 are treated as 3). Row numbers use 23 bits: n of 8388608
// or more is refused as inconsistent (the pipeline rejects such blocks
// before).
qelp_status unsort_block(const uint8_t* block, uint8_t* destination, uint32_t n, uint32_t index,
                         const uint32_t* counts, uint32_t order, sort_work_areas& work, byte_io* out);

// The same for the output, with the walk left pending in `pending`: the
// successor table is built (the transformed block is no longer needed when
// this returns) and the walk is made by the run decoder while it decodes
// the next block, or by unsort_finish_pending. Finishes a walk still
// pending first.
qelp_status unsort_block_deferred(const uint8_t* block, uint32_t n, uint32_t index, const uint32_t* counts,
                                  uint32_t order, sort_work_areas& work, unsort_pending_walk& pending,
                                  byte_io& out);

// The table-building half of unsort_block_deferred alone, into `walk`
// (inactive for n = 0): any other walk in flight is left as it is, so two
// blocks can have their walks pending at once, each over its own `work`.
qelp_status unsort_block_prepare(const uint8_t* block, uint32_t n, uint32_t index, const uint32_t* counts,
                                 uint32_t order, sort_work_areas& work, unsort_pending_walk& walk);

// unsort_finish_pending for `older`, with the walk of `newer` (over another
// table) stepped beside it into `newer_out` while both have steps left:
// `newer_out` is the start of the newer block's n restored bytes, and its
// steps land at newer_out + n - left. Returns the older walk's status; the
// newer one stays active, with what it has done and any damage it met
// recorded in it for the caller to write out and report.
qelp_status unsort_finish_beside(unsort_pending_walk& older, unsort_pending_walk& newer, uint8_t* newer_out,
                                 byte_io& out);

// Makes the rest of the pending walk, if any, to `out` and checks that it
// ends at its index row (else inconsistent_block, as for a walk the run
// decoder found damaged). The walk is no longer pending afterwards.
qelp_status unsort_finish_pending(unsort_pending_walk& pending, byte_io& out);

// Forgets a pending walk without making it.
void unsort_drop_pending(unsort_pending_walk& pending);

// Inverse of sort_block_unlimited. It uses the same kept successor table.
qelp_status unsort_block_unlimited(const uint8_t* block, uint8_t* destination, uint32_t n, uint32_t index,
                                   const uint32_t* counts, sort_work_areas& work, byte_io* out);

// How unsort_block_unlimited_walked makes its walk: as one chain, as several
// chains at once (blocks below 2^22 bytes), or as the block's size makes
// faster. The bytes and the status are the same.
enum class unsort_walk_choice { automatic, single, chains };

// unsort_block_unlimited with its walk chosen, for the tests and the
// benchmarks that set the two walks against each other.
qelp_status unsort_block_unlimited_walked(const uint8_t* block, uint8_t* destination, uint32_t n, uint32_t index,
                                          const uint32_t* counts, sort_work_areas& work, byte_io* out,
                                          unsort_walk_choice choice);

// Between blocks the kept successor table is dead: its memory, grown to at
// least n bytes, for the pipeline to regroup a restored block into. Valid
// until the next inverse. Null when memory runs out.
uint8_t* unsort_spare_bytes(sort_work_areas& work, uint32_t n);

#endif
