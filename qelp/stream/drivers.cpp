#include "stream/drivers.h"

#include <cstdio>
#include <cstdlib>

#include "cli/fail.h"
#include "cli/settings.h"
#include "stream/block_pipeline.h"
#include "stream/byte_io.h"
#include "stream/stream_format.h"

// The driver's block buffer lives at file scope so that a failure deep in a
// block, which ends the process, leaves it reachable rather than leaked.
static uint8_t* block_buffer = nullptr;

static void release_block_buffer() {
    std::free(block_buffer);
    block_buffer = nullptr;
}

void compress_stream() {
    // The room behind the block takes the sort's wrapped context bytes and
    // the run scanner's sentinel.
    size_t capacity = static_cast<size_t>(settings.block_size) + settings.context_order + 1;
    release_block_buffer();
    block_buffer = static_cast<uint8_t*>(allocate_or_fail(capacity, "memory allocation error\n"));
    uint8_t* buffer = block_buffer;
    write_stream_header();
    for (;;) {
        uint32_t n = static_cast<uint32_t>(io_read(buffer, settings.block_size));
        if (n == 0) {
            break;
        }
        write_block_header(n);
        if (settings.context_order < n && n > 5) {
            compress_block(6, n, buffer);
        } else {
            if (settings_progress()) {
                std::fprintf(stderr, "Storing %d bytes ...", static_cast<int>(n));
            }
            store_block(6, n, buffer);
        }
        if (settings_progress()) {
            std::fprintf(stderr, " done\n");
        }
    }
    release_block_buffer();
}

void decompress_stream() {
    release_block_buffer();
    pipeline_release_buffers();
    // A block's output may be pending while the next block is read: any
    // failure completes it first, as if the blocks had come out in turn.
    fail_set_finisher(pipeline_finish_output);
    uint32_t capacity = 0;
    check_stream_header();
    uint32_t n = 0;
    while (read_block_header(&n) != 0) {
        if (n > capacity) {
            release_block_buffer();
            block_buffer = static_cast<uint8_t*>(allocate_or_fail(n, "memory allocation error\n"));
            capacity = n;
        }
        int type = io_get_byte();
        if (type == block_type_stored) {
            pipeline_finish_output();
            if (settings_progress()) {
                std::fprintf(stderr, "Reading %d bytes ...", static_cast<int>(n));
            }
            copy_stored_block(7, n, block_buffer);
        } else if (type == block_type_compressed) {
            decompress_block(n, block_buffer);
        } else {
            fail(not_a_stream_message);
        }
        if (settings_progress()) {
            std::fprintf(stderr, " done\n");
        }
    }
    pipeline_finish_output();
    fail_set_finisher(nullptr);
    release_block_buffer();
}
