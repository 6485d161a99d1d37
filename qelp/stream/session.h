#ifndef QELP_STREAM_SESSION_H
#define QELP_STREAM_SESSION_H

#include <cstddef>
#include <cstdint>

#include "coder/run_state.h"
#include "common/byte_io.h"
#include "common/report.h"
#include "common/settings.h"
#include "common/status.h"
#include "sort/sort_work.h"
#include "sort/unsort_walk.h"
#include "stream/held_output.h"
#include "stream/positioned_input.h"

// Everything one compression or decompression run changes: its options,
// its two streams, the coder's state, the work areas that the sorts and
// inverses keep between blocks, the block buffer and the walk a block may
// leave pending. The caller owns it and passes it down; two sessions share
// nothing, so two threads may each run one at the same time.
//
// A session is large (the byte buffers and the coder's tables); make it
// once, run any number of streams through it one after another and
// release it at the end.
struct stream_session {
    qelp_settings settings;
    byte_io io;
    report_sink progress;  // the per-block messages, when settings ask for them
    run_coder_state coder;
    sort_work_areas work;
    unsort_pending_walk pending;
    // On one thread, a block's walk is made beside the walk still pending
    // before it, over a table of its own: the other of these two areas and
    // `work`, whichever the pending walk does not use.
    bool two_walks;
    sort_work_areas second_table;
    // In a parallel run, instead of `pending`: the output of a block's walk
    // that a worker made, and what the walk's end found, to be written
    // where the walk on one thread would still be under way.
    held_bytes held_walk;
    bool held_walk_active;
    qelp_status held_walk_status;
    uint8_t* block_buffer;
    uint32_t block_capacity;
    // Steps of the previous block's walk to make per decoded run.
    uint32_t walk_steps_per_run;
    status_detail detail;  // what the message of the last failure needs
    // The input read at offsets as well, when it is a regular file (set by
    // the caller for one run; null otherwise).
    const positioned_input* positioned;
};

// A session with nothing allocated and the given settings; it reports to no
// sink until one is set.
void session_init(stream_session& session, const qelp_settings& settings);

// Frees everything the session holds; it may be initialised again.
void session_release(stream_session& session);

// The block buffer, grown to `capacity` bytes when smaller (a larger one is
// reused). A pending walk's steps staged in it are written out before it
// goes. Null when memory runs out.
uint8_t* session_block_buffer(stream_session& session, size_t capacity);

// One piece of the per-block messages, when the settings ask for them.
void session_report_piece(stream_session& session, const char* format, uint32_t n);

#endif
