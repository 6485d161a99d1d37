#include <cstdlib>
#include <string>
#include <vector>

#include "stream/block_pipeline.h"
#include "stream/held_output.h"
#include "stream/parallel_drivers.h"
#include "stream/stream_format.h"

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
    std::string pieces;
    qelp_status status;
    int32_t lost_total;
};

void compress_job(stream_session& session, worker_pool* pool, worker_job* job) {
    compress_slot& slot = *static_cast<compress_slot*>(job->data);
    session.settings = *slot.settings;
    slot.bytes.size = 0;
    slot.bytes.short_of_memory = false;
    slot.pieces.clear();
    io_open(session.io, nullptr, nullptr, held_bytes_write, &slot.bytes);
    session.progress = report_sink{held_pieces_write, &slot.pieces};
    session.detail = status_detail{0, 0, 0};
    qelp_status status = compress_block(session, block_header_size, slot.n, slot.buffer);
    io_flush_output(session.io);
    slot.status = slot.bytes.short_of_memory ? qelp_status::no_memory : status;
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

qelp_status write_stored(stream_session& session, compress_slot& slot) {
    byte_io& io = session.io;
    write_block_header(io, slot.n);
    if (io.failure != qelp_status::ok) {
        return io.failure;
    }
    session_report_piece(session, "Storing %d bytes ...", slot.n);
    store_block(io, block_header_size, slot.n, slot.buffer);
    if (io.failure != qelp_status::ok) {
        return io.failure;
    }
    session_report_piece(session, " done\n", slot.n);
    return qelp_status::ok;
}

// Reads the next block into `slot` and starts its work. A read failure is
// kept for the slot's turn: the blocks before it are written first.
void read_slot(stream_session& session, worker_pool* pool, compress_slot& slot) {
    byte_io& io = session.io;
    const qelp_settings& settings = session.settings;
    slot.n = static_cast<uint32_t>(io_read(io, slot.buffer, settings.block_size));
    slot.submitted = false;
    if (io.failure == qelp_status::read_failed) {
        io.failure = qelp_status::ok;
        slot.kind = slot_kind::read_failure;
    } else if (slot.n == 0) {
        slot.kind = slot_kind::end;
    } else if (settings.context_order < slot.n && slot.n > 5) {
        slot.kind = slot_kind::compressed;
        slot.job = worker_job{compress_job, &slot, false};
        pool_submit(pool, &slot.job);
        slot.submitted = true;
    } else {
        slot.kind = slot_kind::stored;
    }
}

}  // namespace

qelp_status compress_blocks_parallel(stream_session& session, worker_pool* pool) {
    const qelp_settings& settings = session.settings;
    size_t capacity = static_cast<size_t>(settings.block_size) + settings.context_order + 1;
    if (session_block_buffer(session, capacity) == nullptr) {
        return qelp_status::no_memory;
    }
    // One block more than there are workers: while the oldest is written
    // and the next one read, every worker still has a block.
    // The workers read a copy of their own: nothing here may race with them.
    const qelp_settings run_settings = settings;
    std::vector<compress_slot> slots(pool_size(pool) + 1);
    for (compress_slot& slot : slots) {
        slot.settings = &run_settings;
        held_bytes_init(slot.bytes);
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
        while (reading && read - written < usable) {
            compress_slot& slot = slots[read % usable];
            if (slot.buffer == nullptr) {
                slot.buffer = static_cast<uint8_t*>(std::malloc(capacity));
                if (slot.buffer == nullptr) {
                    usable = read % usable;  // the slots before it, all in use, stay
                    break;
                }
                slot.owns_buffer = true;
            }
            read_slot(session, pool, slot);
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
        if (slot.kind == slot_kind::stored) {
            status = write_stored(session, slot);
        } else {
            pool_wait(pool, &slot.job);
            slot.submitted = false;
            status = write_compressed(session, slot);
        }
        if (status != qelp_status::ok) {
            break;
        }
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].submitted) {
            pool_wait(pool, &slots[i].job);
        }
        held_bytes_release(slots[i].bytes);
        if (slots[i].owns_buffer) {
            std::free(slots[i].buffer);
        }
    }
    return status;
}
