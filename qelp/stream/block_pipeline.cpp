#include "stream/block_pipeline.h"

#include <cstdlib>
#include <cstring>

#include "coder/run_coder.h"
#include "preprocess/records.h"
#include "sort/sort.h"
#include "stream/stream_format.h"

namespace {

constexpr uint8_t incremental_flag = 0x80;
constexpr uint8_t record_size_mask = 0x7F;
// The limited-order inverse keeps a flag in bit 23 of its row numbers.
constexpr uint32_t limited_order_block_limit = 0x800000;

qelp_status sort_for_order(stream_session& session, uint8_t* buffer, uint32_t n, uint32_t* index) {
    const uint32_t order = session.settings.context_order;
    if (order == 4) {
        return sort_block_order4(buffer, n, index, session.work);
    }
    if (order == 0) {
        const bool progress = settings_progress(session.settings);
        return sort_block_unlimited(buffer, n, index, progress ? &session.progress : nullptr);
    }
    return sort_block(buffer, n, index, order, session.work);
}

}  // namespace

qelp_status pipeline_finish_output(stream_session& session) {
    if (session.held_walk_active) {
        session.held_walk_active = false;
        io_put_bytes(session.io, session.held_walk.data, session.held_walk.size);
        if (session.io.failure == qelp_status::write_failed) {
            return qelp_status::write_failed;
        }
        return session.held_walk_status;
    }
    return unsort_finish_pending(session.pending, session.io);
}

void pipeline_drop_pending(stream_session& session) {
    unsort_drop_pending(session.pending);
    session.held_walk_active = false;
}

namespace {

// An order-k block's inverse, its walk made beside the previous block's
// when that one is still pending: the previous walk goes to the output, this
// block's into its own buffer, which its table has made free. What this
// walk did on the way is written once the previous one is done, and the
// rest of it stays pending as a single walk would, so a damaged step is
// reported where it always is. The buffer is the next block's too: its
// decoding writes the staged steps out first.
qelp_status unsort_beside_pending(stream_session& session, uint32_t n, uint8_t* buffer, const decoded_block& block,
                                  bool progress) {
    byte_io& io = session.io;
    sort_work_areas& areas =
        session.pending.successors == session.work.successors ? session.second_table : session.work;
    unsort_pending_walk next{};
    qelp_status prepared = unsort_block_prepare(buffer, n, block.index, block.counts, block.order, areas, next);
    qelp_status status = unsort_finish_beside(session.pending, next, buffer, io);
    if (status != qelp_status::ok) {
        return status;
    }
    if (progress) {
        report(session.progress, " processing ...");
    }
    if (prepared == qelp_status::work_memory && &areas == &session.second_table) {
        // No room for a second table: this block's walk waits for its own
        // turn, over the first.
        return unsort_block_deferred(buffer, n, block.index, block.counts, block.order, session.work,
                                     session.pending, io);
    }
    if (prepared != qelp_status::ok) {
        return prepared;
    }
    // Written when the walk is next taken up, where a single walk would
    // have made those steps: a failing output is then met in the same
    // block's messages.
    next.staged = buffer;
    next.staged_size = next.n - next.left;
    session.pending = next;
    return qelp_status::ok;
}

}  // namespace

qelp_status compress_block(stream_session& session, uint32_t written, uint32_t n, uint8_t* buffer) {
    qelp_settings& settings = session.settings;
    byte_io& io = session.io;
    const bool progress = settings_progress(settings);
    if (progress) {
        report(session.progress, "Processing %d bytes ...", static_cast<int>(n));
    }
    io_put_byte(io, block_type_compressed);
    if (io.failure != qelp_status::ok) {
        return io.failure;
    }

    uint32_t record_size = settings.record_mode & record_size_mask;
    if (record_size != 1) {
        uint8_t* scratch = static_cast<uint8_t*>(std::malloc(n));
        if (scratch == nullptr) {
            return qelp_status::no_memory;
        }
        split_records(buffer, scratch, n, record_size);
        std::memcpy(buffer, scratch, n);
        std::free(scratch);
    }
    if ((settings.record_mode & incremental_flag) != 0 && n > 1) {
        delta_encode(buffer, n);
    }

    uint32_t index = 0;
    qelp_status status = sort_for_order(session, buffer, n, &index);
    if (status != qelp_status::ok) {
        return status;
    }
    if (progress) {
        report(session.progress, " coding ...");
    }

    put_u24(io, index);
    io_put_byte(io, static_cast<uint8_t>(settings.context_order));
    status = start_block_coding(session.coder, static_cast<int32_t>(written + 5), &settings.record_mode);
    if (status != qelp_status::ok) {
        return status;
    }
    encode_block_runs(session.coder, buffer, n);
    status = finish_block_coding(session.coder);
    session.detail.total = session.coder.lost_total;
    return status;
}

qelp_status compress_framed_block(stream_session& session, uint32_t n, uint8_t* buffer) {
    byte_io& io = session.io;
    write_block_header(io, n);
    if (io.failure != qelp_status::ok) {
        return io.failure;
    }
    if (session.settings.context_order < n && n > 5) {
        qelp_status status = compress_block(session, block_header_size, n, buffer);
        if (status != qelp_status::ok) {
            return status;
        }
    } else {
        session_report_piece(session, "Storing %d bytes ...", n);
        store_block(io, block_header_size, n, buffer);
    }
    if (io.failure != qelp_status::ok) {
        return io.failure;
    }
    session_report_piece(session, " done\n", n);
    return qelp_status::ok;
}

qelp_status decompress_block(stream_session& session, uint32_t n, uint8_t* buffer) {
    decoded_block block;
    qelp_status status = decompress_block_runs(session, n, buffer, block);
    if (status != qelp_status::ok) {
        return status;
    }
    return decompress_block_output(session, n, buffer, block);
}

qelp_status decompress_block_runs(stream_session& session, uint32_t n, uint8_t* buffer, decoded_block& block) {
    qelp_settings& settings = session.settings;
    byte_io& io = session.io;
    const bool progress = settings_progress(settings);
    if (progress) {
        report(session.progress, "Decoding %d bytes ", static_cast<int>(n));
    }
    int32_t index = get_u24(io);
    int order = io_get_byte(io);
    if (index < 0 || order == io_eof) {
        return qelp_status::corrupt_block;
    }
    // Checked before any decoding, so a hostile header cannot make the
    // inverse index past its tables.
    if (static_cast<uint32_t>(index) >= n || (order != 0 && n >= limited_order_block_limit)) {
        return qelp_status::corrupt_block;
    }
    settings.context_order = static_cast<uint32_t>(order);
    block.index = static_cast<uint32_t>(index);
    block.order = static_cast<uint32_t>(order);
    uint32_t* counts = block.counts;
    std::memset(block.counts, 0, sizeof block.counts);
    qelp_status status = start_block_coding(session.coder, -1, &settings.record_mode);
    if (status != qelp_status::ok) {
        return status;
    }
    uint8_t mode = settings.record_mode;
    uint32_t record_size = mode & record_size_mask;
    if (progress) {
        if (order != 6) {
            report(session.progress, "-o%d ", order);
        }
        if (record_size != 1) {
            report(session.progress, "-r%d ", static_cast<int>(record_size));
        }
        if ((mode & incremental_flag) != 0) {
            report(session.progress, "-i ");
        }
        report(session.progress, "...");
    }

    // A run past the block's end is corrupt; so is a block the decoder
    // finds damaged.
    // The previous block's walk, if it is pending, is made on the way.
    uint32_t runs = 0;
    bool sound = decode_block_runs_walking(session.coder, buffer, n, counts, &session.pending,
                                           session.walk_steps_per_run, &runs);
    if (!sound) {
        run_free_models(session.coder);
        return qelp_status::corrupt_block;
    }
    status = finish_block_coding(session.coder);
    session.detail.total = session.coder.lost_total;
    if (status != qelp_status::ok) {
        return status;
    }
    // The runs may have filled the block from the bytes a failed read left
    // out: such a block is not output.
    if (io.failure != qelp_status::ok) {
        return io.failure;
    }
    block.mode = mode;
    block.runs = runs;
    return qelp_status::ok;
}

qelp_status decompress_block_output(stream_session& session, uint32_t n, uint8_t* buffer, const decoded_block& block) {
    const bool progress = settings_progress(session.settings);
    byte_io& io = session.io;
    const uint32_t* counts = block.counts;
    const uint8_t mode = block.mode;
    const uint32_t record_size = mode & record_size_mask;
    const uint32_t order = block.order;
    const uint32_t runs = block.runs;
    qelp_status status = qelp_status::ok;
    uint32_t row = block.index;
    if (mode == 0x01 && order != 0) {
        // Its walk is made while the next block is decoded, or by
        // pipeline_finish_output.
        if (session.two_walks && session.pending.active) {
            status = unsort_beside_pending(session, n, buffer, block, progress);
        } else {
            status = pipeline_finish_output(session);
            if (status != qelp_status::ok) {
                return status;
            }
            if (progress) {
                report(session.progress, " processing ...");
            }
            status = unsort_block_deferred(buffer, n, row, counts, static_cast<uint32_t>(order), session.work,
                                           session.pending, io);
        }
        // Steps enough to make the whole walk under the next block's runs,
        // with or without a second walk to pair it with: a step hidden
        // under decoding that does not wait on it beats a pair of steps
        // that both wait. What the runs leave (a next block of fewer runs,
        // or the cap) goes beside the next block's walk.
        uint32_t per_run = runs == 0 ? n : (n + runs - 1) / runs;
        session.walk_steps_per_run = per_run < 1 ? 1 : per_run > 64 ? 64 : per_run;
        return status;
    }

    status = pipeline_finish_output(session);
    if (status != qelp_status::ok) {
        return status;
    }
    if (progress) {
        report(session.progress, " processing ...");
    }
    if (mode == 0x01) {
        return unsort_block_unlimited(buffer, nullptr, n, row, counts, session.work, &io);
    }

    // The walk writes over the transformed block, which it no longer reads,
    // and the records are joined into the inverse's table, which the walk
    // has done with: a record-mode block needs no buffer of its own.
    if (order == 0) {
        status = unsort_block_unlimited(buffer, buffer, n, row, counts, session.work, nullptr);
    } else {
        status = unsort_block(buffer, buffer, n, row, counts, static_cast<uint32_t>(order), session.work, nullptr);
    }
    if (status != qelp_status::ok) {
        return status;
    }
    if ((mode & incremental_flag) != 0 && n >= 2) {
        delta_decode(buffer, n);
    }
    uint8_t* joined = unsort_spare_bytes(session.work, n);
    if (joined == nullptr) {
        return qelp_status::work_memory;
    }
    join_records(buffer, joined, n, record_size);
    io_write(io, joined, n);
    return qelp_status::ok;
}
