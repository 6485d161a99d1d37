#ifndef QELP_STREAM_PARALLEL_DECOMPRESS_JOB_H
#define QELP_STREAM_PARALLEL_DECOMPRESS_JOB_H

#include <cstddef>
#include <cstdint>

#include "common/settings.h"
#include "common/status.h"
#include "stream/held_output.h"
#include "stream/session.h"
#include "stream/worker_pool.h"

// One block of a parallel decompression decoded apart from the loop that
// writes the stream: its input bytes, and everything decoding them made,
// held for the block's turn. The loop hands it on with replay_block, which
// writes and reports exactly what decoding the block in place would have.

struct decode_job {
    worker_job job;
    const qelp_settings* settings;
    uint64_t start;
    bool ends_input;  // the input runs to the end of the stream's input
    const uint8_t* input;  // what the job decodes: its stretch, or the window's bytes
    size_t input_size;
    uint8_t* stretch;
    size_t stretch_size;
    size_t stretch_capacity;
    uint8_t* block;  // the block buffer, kept with the job from one use to the next
    size_t block_capacity;
    size_t walk_size;  // bytes of a pending walk, made into `block`
    held_bytes bytes;  // the output of a block whose walk is not left pending
    held_pieces pieces;  // every piece, whatever the verbosity: they mark how far the block came
    qelp_status status;       // what decompress_block returned
    qelp_status walk_status;  // what the walk it left pending found
    bool deferred;            // the walk was left pending
    bool one_write;           // a block with records: its bytes go out in one write
    bool usable;
    bool short_of_memory;  // some memory of the job's could not be had
    uint32_t announced;    // the n of the block header at its start
    size_t consumed;
    int32_t lost_total;
};

// worker_job_function for a decode_job: decodes the job's block, and,
// while its walk is pending, the next queued job's block with that walk
// interleaved (see the .cpp). With a pool of null it decodes the one job.
void decode_job_run(stream_session& session, worker_pool* pool, worker_job* first);

// Frees the job with its buffers.
void destroy_job(decode_job* job);

// What decompress_block does for the block, with the job's bytes and
// pieces: the pieces before " processing ...", then a failure the decoding
// met; else the walk still pending, " processing ...", and the block's
// bytes, or its walk left pending in turn.
qelp_status replay_block(stream_session& session, decode_job& job);

#endif
