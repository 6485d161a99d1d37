#ifndef QELP_STREAM_BLOCK_PIPELINE_H
#define QELP_STREAM_BLOCK_PIPELINE_H

#include <cstdint>

#include "common/status.h"
#include "stream/session.h"

// The per-block work between the stream framing and the transforms.
//
// Compression: record split and byte deltas (as the session's
// `settings.record_mode` asks), the block sort of `settings.context_order`,
// then the sorted block as runs through the block coder. Decompression
// mirrors it with the order and record byte that the block carries, which
// overwrite the session's settings.

// Writes one compressed block body (type byte onward) for the n bytes in
// `buffer`. `written` is the number of the block's bytes already written (6,
// the block header). The buffer must have room for n + context_order + 1
// bytes: the sort and the run scanner use the bytes behind the block. The
// block's bytes are overwritten. Requires context_order < n and n > 5.
qelp_status compress_block(stream_session& session, uint32_t written, uint32_t n, uint8_t* buffer);

// One whole block of compression as the loop on one thread writes it: the
// block header, then the block compressed when context_order < n and
// n > 5 (else stored), and the " done" piece. `buffer` as for
// compress_block.
qelp_status compress_framed_block(stream_session& session, uint32_t n, uint8_t* buffer);

// Reads one compressed block body (after the type byte) and writes its n
// bytes to the session's output. `buffer` holds at least n bytes. A damaged
// block returns corrupt_block or, when the inverse finds the block
// inconsistent, inconsistent_block; a block read past a read failure
// returns read_failed before any of its bytes are written. The walk of an
// order-k block without records stays pending (see below).
qelp_status decompress_block(stream_session& session, uint32_t n, uint8_t* buffer);

// decompress_block in its two halves, for a caller that makes the end of
// the pending walk itself between them: the runs (everything up to and
// including the check for a failed read), then the walk still pending and
// the block's inverse and output. What the first half found goes to the
// second in `block`.
struct decoded_block {
    uint32_t index;
    uint32_t order;
    uint8_t mode;  // the block's record byte
    uint32_t runs;
    uint32_t counts[256];
};
qelp_status decompress_block_runs(stream_session& session, uint32_t n, uint8_t* buffer, decoded_block& block);
qelp_status decompress_block_output(stream_session& session, uint32_t n, uint8_t* buffer, const decoded_block& block);

// Completes the output of a block whose last stage decompress_block left
// pending (it is made while the next block is decoded): the driver calls it
// before any other output and at the end of the stream.
qelp_status pipeline_finish_output(stream_session& session);

// Forgets the pending output without making it.
void pipeline_drop_pending(stream_session& session);

#endif
