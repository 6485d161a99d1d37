#include "stream/drivers.h"

#include <cstdlib>

#include "sort/unsort.h"
#include "stream/block_pipeline.h"
#include "stream/parallel_drivers.h"
#include "stream/stream_format.h"

namespace {

// Hands the rest of the output over and settles which status the run ends
// with (see drivers.h).
qelp_status end_run(stream_session& session, qelp_status status) {
    byte_io& io = session.io;
    if (io.failure == qelp_status::write_failed) {
        pipeline_drop_pending(session);
        return qelp_status::write_failed;
    }
    qelp_status first = io.failure == qelp_status::read_failed ? qelp_status::read_failed : status;
    qelp_status finishing = pipeline_finish_output(session);
    io_flush_output(io);
    if (io.failure == qelp_status::write_failed) {
        return qelp_status::write_failed;
    }
    if (finishing != qelp_status::ok) {
        return finishing;
    }
    return first;
}

qelp_status compress_blocks(stream_session& session) {
    const qelp_settings& settings = session.settings;
    // The room behind the block takes the sort's wrapped context bytes and
    // the run scanner's sentinel.
    size_t capacity = static_cast<size_t>(settings.block_size) + settings.context_order + 1;
    uint8_t* buffer = session_block_buffer(session, capacity);
    if (buffer == nullptr) {
        return qelp_status::no_memory;
    }
    byte_io& io = session.io;
    write_stream_header(io);
    for (;;) {
        uint32_t n = static_cast<uint32_t>(io_read(io, buffer, settings.block_size));
        if (io.failure != qelp_status::ok) {
            return io.failure;
        }
        if (n == 0) {
            return qelp_status::ok;
        }
        qelp_status status = compress_framed_block(session, n, buffer);
        if (status != qelp_status::ok) {
            return status;
        }
    }
}

qelp_status decompress_blocks(stream_session& session) {
    byte_io& io = session.io;
    qelp_status status = check_stream_header(io, &session.detail);
    for (;;) {
        if (status != qelp_status::ok) {
            return status;
        }
        uint32_t n = 0;
        bool found = false;
        status = read_block_header(io, &n, &found, &session.detail);
        if (status != qelp_status::ok || !found) {
            return status;
        }
        uint8_t* buffer = session_block_buffer(session, n);
        if (buffer == nullptr) {
            return qelp_status::no_memory;
        }
        int type = io_get_byte(io);
        if (type == block_type_stored) {
            status = pipeline_finish_output(session);
            if (status != qelp_status::ok) {
                return status;
            }
            session_report_piece(session, "Reading %d bytes ...", n);
            status = copy_stored_block(io, block_header_size + 1, n, buffer);
        } else if (type == block_type_compressed) {
            status = decompress_block(session, n, buffer);
        } else {
            return qelp_status::not_a_stream;
        }
        if (status == qelp_status::ok && io.failure != qelp_status::ok) {
            return io.failure;
        }
        if (status == qelp_status::ok) {
            session_report_piece(session, " done\n", n);
        }
    }
}

// On one thread, a block's walk goes beside the walk of the block before
// it; the workers of a pool keep to one walk each.
qelp_status decompress_blocks_alone(stream_session& session) {
    session.two_walks = true;
    qelp_status status = decompress_blocks(session);
    session.two_walks = false;
    return status;
}

}  // namespace

namespace {

// One thread runs the blocks itself; more share them out over a pool that
// lives for the run, or until memory runs short. A pool that cannot be
// started leaves the run to the calling thread, which writes the same
// bytes.
qelp_status run_stream(stream_session& session, qelp_status (*on_one_thread)(stream_session&),
                       qelp_status (*on_pool)(stream_session&, worker_pool**)) {
    pipeline_drop_pending(session);
    worker_pool* pool = session.settings.threads > 1
                            ? pool_start(session.settings.threads, session.settings)
                            : nullptr;
    if (pool == nullptr) {
        return end_run(session, on_one_thread(session));
    }
    qelp_status status = on_pool(session, &pool);
    pool_stop(pool);
    return end_run(session, status);
}

}  // namespace

qelp_status compress_stream(stream_session& session) {
    return run_stream(session, compress_blocks, compress_blocks_parallel);
}

qelp_status decompress_stream(stream_session& session) {
    return run_stream(session, decompress_blocks_alone, decompress_blocks_parallel);
}
