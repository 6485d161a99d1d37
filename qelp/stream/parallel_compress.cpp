#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "stream/block_pipeline.h"
#include "stream/held_output.h"
#include "stream/parallel_drivers.h"
#include "stream/stream_format.h"

// Blocks are read in order into slots and compressed on the workers, each
// over a copy in the worker's own block buffer: the slot keeps the block's
// bytes until its output is written, so a worker that runs out of memory
// on the way loses nothing. Such a block is compressed again here, after
// the pool has stopped, and so is every block after it.

namespace {

enum class slot_kind { compressed, stored, end, read_failure };

struct compress_slot {
    worker_job job;
    const qelp_settings* settings;
    uint8_t* buffer;
    bool owns_buffer;
    uint32_t n;
    slot_kind kind;
    bool submitted;
    held_bytes bytes;
    held_pieces pieces;
    qelp_status status;
    bool short_of_memory;  // the worker's result does not stand: redo here
    int32_t lost_total;
};

bool memory_status(qelp_status status) {
    return status == qelp_status::no_memory || status == qelp_status::work_memory;
}

void compress_job(stream_session& session, worker_pool* pool, worker_job* job) {
    compress_slot& slot = *static_cast<compress_slot*>(job->data);
    session.settings = *slot.settings;
    slot.bytes.size = 0;
    slot.bytes.short_of_memory = false;
    held_pieces_clear(slot.pieces);
    io_open(session.io, nullptr, nullptr, held_bytes_write, &slot.bytes);
    session.progress = report_sink{held_pieces_write, &slot.pieces};
    session.detail = status_detail{0, 0, 0};
    const size_t capacity = static_cast<size_t>(slot.n) + session.settings.context_order + 1;
    uint8_t* own = session_block_buffer(session, capacity);
    qelp_status status = qelp_status::no_memory;
    if (own != nullptr) {
        std::memcpy(own, slot.buffer, slot.n);
        status = compress_block(session, block_header_size, slot.n, own);
    }
    io_flush_output(session.io);
    slot.status = status;
    slot.short_of_memory = memory_status(status) || slot.bytes.short_of_memory || slot.pieces.short_of_memory;
    slot.lost_total = session.detail.total;
    pool_finish(pool, job);
}

// The block's bytes and pieces in the order the loop on one thread makes
// them: the first piece, the type byte (a write failure there ends the
// block at once), the other pieces, then the rest of the bytes.
qelp_status write_compressed(stream_session& session, compress_slot& slot) {
    byte_io& io = session.io;
    write_block_header(io, slot.n);
    if (io.failure != qelp_status::ok) {
        return io.failure;
    }
    size_t cursor = 0;
    held_pieces_next(slot.pieces, &cursor, session.progress);
    if (slot.bytes.size != 0) {
        io_put_byte(io, slot.bytes.data[0]);
        if (io.failure != qelp_status::ok) {
            return io.failure;
        }
        held_pieces_until(slot.pieces, &cursor, session.progress, nullptr);
        io_put_bytes(io, slot.bytes.data + 1, slot.bytes.size - 1);
    }
    if (slot.status != qelp_status::ok) {
        session.detail.total = slot.lost_total;
        return slot.status;
    }
    if (io.failure != qelp_status::ok) {
        return io.failure;
    }
    session_report_piece(session, " done\n", slot.n);
    return qelp_status::ok;
}

struct parallel_compressor {
    stream_session& session;
    worker_pool** pool;  // null once the run goes on alone
    std::vector<compress_slot>& slots;
    size_t capacity;  // of a slot's buffer
};

// The rest of the run goes on this thread: the workers finish what they
// have, end and give their memory back. Slots already compressed keep
// their results (`submitted` stays set on them, the job known done).
void fall_back_to_one_thread(parallel_compressor& run) {
    if (run.pool == nullptr) {
        return;
    }
    for (compress_slot& slot : run.slots) {
        if (slot.submitted) {
            pool_wait(*run.pool, &slot.job);
        }
    }
    pool_stop(*run.pool);
    *run.pool = nullptr;
    run.pool = nullptr;
}

// Reads the next block into `slot` and starts its work. A read failure is
// kept for the slot's turn: the blocks before it are written first.
void read_slot(parallel_compressor& run, compress_slot& slot) {
    stream_session& session = run.session;
    byte_io& io = session.io;
    const qelp_settings& settings = session.settings;
    slot.n = static_cast<uint32_t>(io_read(io, slot.buffer, settings.block_size));
    slot.submitted = false;
    slot.short_of_memory = false;
    if (io.failure == qelp_status::read_failed) {
        io.failure = qelp_status::ok;
        slot.kind = slot_kind::read_failure;
    } else if (slot.n == 0) {
        slot.kind = slot_kind::end;
    } else if (settings.context_order < slot.n && slot.n > 5) {
        slot.kind = slot_kind::compressed;
        if (run.pool != nullptr) {
            slot.job = worker_job{compress_job, &slot, false};
            pool_submit(*run.pool, &slot.job);
            slot.submitted = true;
        }
    } else {
        slot.kind = slot_kind::stored;
    }
}

// Writes the block of `slot` in its turn: a worker's result, or the block
// compressed here.
qelp_status write_slot(parallel_compressor& run, compress_slot& slot) {
    if (slot.submitted) {
        if (run.pool != nullptr) {
            pool_wait(*run.pool, &slot.job);  // else the fall-back waited for it
        }
        slot.submitted = false;
        if (!slot.short_of_memory) {
            return write_compressed(run.session, slot);
        }
        fall_back_to_one_thread(run);
    }
    return compress_framed_block(run.session, slot.n, slot.buffer);
}

// Blocks in flight: one per worker, one more being written while the next
// is read, and a read-ahead so that a slow block at the head of the line
// does not leave the workers that finished the blocks after it idle. The
// read-ahead is sized in bytes, each block counted at its worst (its bytes
// and output as long again, as a stored block has): a few megabytes per
// worker over its own working memory, which is some six times the block.
// (In 64 bits: a thousand workers' read-ahead passes 2^32 bytes.)
constexpr uint64_t read_ahead_per_worker = uint64_t(4) << 20;
constexpr uint64_t read_ahead_blocks_per_worker = 4;  // for small blocks

size_t slots_in_flight(size_t workers, size_t capacity) {
    uint64_t extra = workers * read_ahead_per_worker / (2 * uint64_t(capacity));
    uint64_t most = workers * read_ahead_blocks_per_worker;
    return workers + 1 + static_cast<size_t>(extra < most ? extra : most);
}

}  // namespace

qelp_status compress_blocks_parallel(stream_session& session, worker_pool** pool) {
    const qelp_settings& settings = session.settings;
    size_t capacity = static_cast<size_t>(settings.block_size) + settings.context_order + 1;
    std::vector<compress_slot> slots;
    parallel_compressor run{session, pool, slots, capacity};
    try {
        slots.resize(slots_in_flight(pool_size(*pool), capacity));
    } catch (const std::bad_alloc&) {
        fall_back_to_one_thread(run);
    }
    if (session_block_buffer(session, capacity) == nullptr) {
        fall_back_to_one_thread(run);
        if (session_block_buffer(session, capacity) == nullptr) {
            return qelp_status::no_memory;
        }
    }
    if (slots.empty()) {
        try {
            slots.resize(1);
        } catch (const std::bad_alloc&) {
            return qelp_status::no_memory;
        }
    }
    // The workers read a copy of their own: nothing here may race with them.
    const qelp_settings run_settings = settings;
    for (compress_slot& slot : slots) {
        slot.settings = &run_settings;
        held_bytes_init(slot.bytes);
        held_pieces_clear(slot.pieces);
        slot.submitted = false;
        slot.owns_buffer = false;
        slot.buffer = nullptr;
    }
    // A slot's buffer is had when a block is first read into it, so a short
    // input on many threads takes no more than it needs; one that cannot
    // be had leaves fewer blocks in flight.
    slots[0].buffer = session.block_buffer;
    size_t usable = slots.size();

    byte_io& io = session.io;
    write_stream_header(io);
    size_t read = 0;
    size_t written = 0;
    bool reading = true;
    qelp_status status = qelp_status::ok;
    for (;;) {
        if (run.pool == nullptr && read == written && usable != 1) {
            // Alone, with every block read so far written: the rest go
            // through the first slot one at a time, and the other slots'
            // memory goes back.
            for (compress_slot& other : slots) {
                held_bytes_release(other.bytes);
                if (other.owns_buffer) {
                    std::free(other.buffer);
                    other.buffer = nullptr;
                    other.owns_buffer = false;
                }
            }
            usable = 1;
        }
        while (reading && read - written < (run.pool != nullptr ? usable : 1)) {
            compress_slot& slot = slots[read % usable];
            if (slot.buffer == nullptr) {
                slot.buffer = static_cast<uint8_t*>(std::malloc(capacity));
                if (slot.buffer == nullptr) {
                    usable = read % usable;  // the slots before it, all in use, stay
                    break;
                }
                slot.owns_buffer = true;
            }
            read_slot(run, slot);
            reading = slot.kind == slot_kind::compressed || slot.kind == slot_kind::stored;
            ++read;
        }
        compress_slot& slot = slots[written % usable];
        ++written;
        if (slot.kind == slot_kind::end) {
            break;
        }
        if (slot.kind == slot_kind::read_failure) {
            if (io.failure == qelp_status::ok) {
                io.failure = qelp_status::read_failed;
            }
            status = qelp_status::read_failed;
            break;
        }
        status = write_slot(run, slot);
        if (status != qelp_status::ok) {
            break;
        }
    }
    if (run.pool != nullptr) {
        for (compress_slot& slot : slots) {
            if (slot.submitted) {
                pool_wait(*run.pool, &slot.job);
            }
        }
    }
    for (compress_slot& slot : slots) {
        held_bytes_release(slot.bytes);
        if (slot.owns_buffer) {
            std::free(slot.buffer);
        }
    }
    return status;
}
