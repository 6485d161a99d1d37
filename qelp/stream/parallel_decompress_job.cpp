#include "stream/parallel_decompress_job.h"

#include <cstdlib>

#include "sort/unsort_walk.h"
#include "stream/block_pipeline.h"
#include "stream/stream_format.h"

namespace {

bool memory_status(qelp_status status) {
    return status == qelp_status::no_memory || status == qelp_status::no_memory_decoding ||
           status == qelp_status::work_memory;
}

// A job's stretch as the worker's input, its pieces as the worker's
// messages; the output goes to `sink`.
void open_job(stream_session& session, decode_job& job, held_reader& reader, held_bytes* sink) {
    job.usable = false;
    session.settings = *job.settings;
    session.settings.verbosity |= 1;
    reader = held_reader{job.input, job.input + job.input_size, false};
    io_open(session.io, held_reader_read, &reader, held_bytes_write, sink);
    session.progress = report_sink{held_pieces_write, &job.pieces};
    session.detail = status_detail{0, 0, 0};
}

// The block header and a block buffer for the job's block; false when the
// stretch holds no compressed block or no buffer can be had.
bool start_block(stream_session& session, decode_job& job, uint32_t* n) {
    bool found = false;
    if (read_block_header(session.io, n, &found, &session.detail) != qelp_status::ok || !found ||
        io_get_byte(session.io) != block_type_compressed) {
        return false;
    }
    if (job.block == nullptr || job.block_capacity < *n) {
        std::free(job.block);
        job.block_capacity = 0;
        job.block = static_cast<uint8_t*>(std::malloc(*n != 0 ? *n : 1));
        if (job.block == nullptr) {
            job.short_of_memory = true;
            return false;
        }
        job.block_capacity = *n;
    }
    return true;
}

}  // namespace

// Decodes the job's block, and then, while its walk is pending, the next
// queued job's block with that walk interleaved, as the loop on one thread
// does: the walk waits on memory, the decoder on its arithmetic. A walk
// reads only its table, so it writes over the block it was built from,
// which keeps one block buffer per block in flight. A job is finished once
// its walk is complete; with nothing queued the walk is made alone.
void decode_job_run(stream_session& session, worker_pool* pool, worker_job* first) {
    pipeline_drop_pending(session);
    decode_job* job = static_cast<decode_job*>(first->data);
    decode_job* walking = nullptr;
    held_bytes walk_sink{nullptr, 0, 0, false};
    while (job != nullptr) {
        held_reader reader;
        open_job(session, *job, reader, walking != nullptr ? &walk_sink : &job->bytes);
        uint32_t n = 0;
        decoded_block block;
        bool started = start_block(session, *job, &n);
        qelp_status status = started ? decompress_block_runs(session, n, job->block, block) : qelp_status::ok;
        if (walking != nullptr) {
            walking->walk_status = pipeline_finish_output(session);
            io_flush_output(session.io);
            // The walk fills the block it was built from, which has room
            // for it; should it ever have grown, the record follows the
            // buffer, and a walk cut short for want of memory is no result.
            walking->block = walk_sink.data;
            walking->block_capacity = walk_sink.capacity;
            walking->walk_size = walk_sink.size;
            if (walk_sink.short_of_memory) {
                walking->short_of_memory = true;
                walking->usable = false;
            }
            pool_finish(pool, &walking->job);
            walking = nullptr;
        }
        session.io.write_user = &job->bytes;
        if (started && status == qelp_status::ok) {
            status = decompress_block_output(session, n, job->block, block);
        }
        job->status = status;
        job->deferred = started && status == qelp_status::ok && session.pending.active;
        job->one_write = session.settings.record_mode != 0x01;
        io_flush_output(session.io);
        job->lost_total = session.detail.total;
        job->consumed = static_cast<size_t>(reader.next - job->input) - io_input_held(session.io);
        job->short_of_memory = job->short_of_memory || memory_status(status) || job->bytes.short_of_memory ||
                               job->pieces.short_of_memory;
        job->usable = started && !job->short_of_memory && (!reader.asked_past_end || job->ends_input);
        if (job->deferred) {
            worker_job* next = pool_take(pool);
            if (next != nullptr) {
                walking = job;
                walk_sink = held_bytes{job->block, 0, job->block_capacity, false};
                job = static_cast<decode_job*>(next->data);
                continue;
            }
            unsort_pending_walk& walk = session.pending;
            uint32_t row = walk.row;
            uint32_t taken = unsort_walk(job->block, walk.left, &row, walk.n, walk.successors);
            job->walk_status =
                taken != walk.left || row != walk.index ? qelp_status::inconsistent_block : qelp_status::ok;
            job->walk_size = taken;
            pipeline_drop_pending(session);
        }
        pool_finish(pool, &job->job);
        job = nullptr;
    }
}

void destroy_job(decode_job* job) {
    held_bytes_release(job->bytes);
    std::free(job->stretch);
    std::free(job->block);
    delete job;
}

qelp_status replay_block(stream_session& session, decode_job& job) {
    const report_sink sink = settings_progress(session.settings) ? session.progress : report_sink{nullptr, nullptr};
    size_t cursor = 0;
    if (!held_pieces_until(job.pieces, &cursor, sink, " processing ...")) {
        session.detail.total = job.lost_total;
        return job.status;
    }
    qelp_status status = pipeline_finish_output(session);
    if (status != qelp_status::ok) {
        return status;
    }
    held_pieces_next(job.pieces, &cursor, sink);
    if (job.deferred) {
        // The job's block becomes the held walk; the buffer of the walk
        // held before, written by now, serves the job next time.
        held_bytes written = session.held_walk;
        session.held_walk = held_bytes{job.block, job.walk_size, job.block_capacity, false};
        job.block = written.data;
        job.block_capacity = written.capacity;
        session.held_walk_status = job.walk_status;
        session.held_walk_active = true;
        return qelp_status::ok;
    }
    if (job.bytes.size == 0) {
        // A block that failed before it wrote anything, whose buffer was never had.
    } else if (job.one_write) {
        io_write(session.io, job.bytes.data, job.bytes.size);
    } else {
        io_put_bytes(session.io, job.bytes.data, job.bytes.size);
    }
    return job.status;
}
