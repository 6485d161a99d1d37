#include "stream/block_pipeline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/fail.h"
#include "cli/settings.h"
#include "coder/run_coder.h"
#include "preprocess/records.h"
#include "sort/sort.h"
#include "stream/byte_io.h"
#include "stream/stream_format.h"

namespace {

constexpr uint8_t incremental_flag = 0x80;
constexpr uint8_t record_size_mask = 0x7F;
// The limited-order inverse keeps a flag in bit 23 of its row numbers.
constexpr uint32_t limited_order_block_limit = 0x800000;

const char* const corrupt_message = "input file corrupt";

// Steps of the previous block's walk to make per decoded run: its bytes per
// run, so that the walk ends about when the next block's runs do.
uint32_t walk_steps_per_run = 1;

}  // namespace

void pipeline_release_buffers() {
    unsort_drop_pending();
    fail_set_finisher(nullptr);
}

void pipeline_finish_output() { unsort_finish_pending(); }

void compress_block(uint32_t written, uint32_t n, uint8_t* buffer) {
    if (settings_progress()) {
        std::fprintf(stderr, "Processing %d bytes ...", static_cast<int>(n));
    }
    io_put_byte(block_type_compressed);

    uint32_t record_size = settings.record_mode & record_size_mask;
    if (record_size != 1) {
        uint8_t* scratch = static_cast<uint8_t*>(allocate_or_fail(n, "memory allocation error\n"));
        split_records(buffer, scratch, n, record_size);
        std::memcpy(buffer, scratch, n);
        std::free(scratch);
    }
    if ((settings.record_mode & incremental_flag) != 0 && n > 1) {
        delta_encode(buffer, n);
    }

    uint32_t index = 0;
    if (settings.context_order == 4) {
        sort_block_order4(buffer, n, &index);
    } else if (settings.context_order == 0) {
        sort_block_unlimited(buffer, n, &index);
    } else {
        sort_block(buffer, n, &index, settings.context_order);
    }
    if (settings_progress()) {
        std::fprintf(stderr, " coding ...");
    }

    put_u24(index);
    io_put_byte(static_cast<uint8_t>(settings.context_order));
    start_block_coding(static_cast<int32_t>(written + 5), &settings.record_mode);

    encode_block_runs(buffer, n);
    finish_block_coding();
}

void decompress_block(uint32_t n, uint8_t* buffer) {
    if (settings_progress()) {
        std::fprintf(stderr, "Decoding %d bytes ", static_cast<int>(n));
    }
    int32_t index = get_u24();
    int order = io_get_byte();
    if (index < 0 || order == io_eof) {
        fail(corrupt_message);
    }
    // Checked before any decoding, so a hostile header cannot make the
    // inverse index past its tables.
    if (static_cast<uint32_t>(index) >= n || (order != 0 && n >= limited_order_block_limit)) {
        fail(corrupt_message);
    }
    settings.context_order = static_cast<uint32_t>(order);

    uint32_t counts[256] = {};
    start_block_coding(-1, &settings.record_mode);
    uint8_t mode = settings.record_mode;
    uint32_t record_size = mode & record_size_mask;
    if (settings_progress()) {
        if (order != 6) {
            std::fprintf(stderr, "-o%d ", order);
        }
        if (record_size != 1) {
            std::fprintf(stderr, "-r%d ", static_cast<int>(record_size));
        }
        if ((mode & incremental_flag) != 0) {
            std::fprintf(stderr, "-i ");
        }
        std::fprintf(stderr, "...");
    }

    // A run past the block's end is corrupt; so is a block the decoder
    // finds damaged.
    // The previous block's walk, if it is pending, is made on the way.
    uint32_t runs = 0;
    if (!decode_block_runs_walking(buffer, n, counts, walk_steps_per_run, &runs)) {
        fail(corrupt_message);
    }
    finish_block_coding();
    unsort_finish_pending();
    if (settings_progress()) {
        std::fprintf(stderr, " processing ...");
    }

    uint32_t row = static_cast<uint32_t>(index);
    if (mode == 0x01) {
        if (order == 0) {
            unsort_block_unlimited(buffer, nullptr, n, row, counts);
        } else {
            // Its walk is made while the next block is decoded, or by
            // pipeline_finish_output.
            unsort_block_deferred(buffer, n, row, counts, static_cast<uint32_t>(order));
            uint32_t per_run = runs == 0 ? n : (n + runs - 1) / runs;
            walk_steps_per_run = per_run < 1 ? 1 : per_run > 64 ? 64 : per_run;
        }
        return;
    }

    // The walk writes over the transformed block, which it no longer reads,
    // and the records are joined into the inverse's table, which the walk
    // has done with: a record-mode block needs no buffer of its own.
    if (order == 0) {
        unsort_block_unlimited(buffer, buffer, n, row, counts);
    } else {
        unsort_block(buffer, buffer, n, row, counts, static_cast<uint32_t>(order));
    }
    if ((mode & incremental_flag) != 0 && n >= 2) {
        delta_decode(buffer, n);
    }
    uint8_t* joined = unsort_spare_bytes(n);
    join_records(buffer, joined, n, record_size);
    // A failed write ends the process in the output layer.
    io_write(joined, n);
}
