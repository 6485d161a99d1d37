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

// The second buffer of a record-mode block lives at file scope, like the
// driver's block buffer: an inconsistent block ends the process from inside
// the inverse, which must leave it reachable rather than leaked.
uint8_t* restored_block = nullptr;

inline uint64_t load_u64(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Index of the first byte of lowest address that is nonzero in `word`
// (which is nonzero), on either byte order.
inline uint32_t first_set_byte(uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return static_cast<uint32_t>(__builtin_clzll(word)) >> 3;
#else
    return static_cast<uint32_t>(__builtin_ctzll(word)) >> 3;
#endif
}

// End of the run of `value` that starts at `start`: eight bytes at a time
// while they lie inside the block, then byte by byte up to the sentinel at n.
inline uint32_t run_end(const uint8_t* buffer, uint32_t start, uint32_t n, uint8_t value) {
    const uint64_t pattern = 0x0101010101010101ull * value;
    uint32_t end = start + 1;
    while (end + 8 <= n) {
        uint64_t differ = load_u64(buffer + end) ^ pattern;
        if (differ != 0) {
            return end + first_set_byte(differ);
        }
        end += 8;
    }
    while (buffer[end] == value) {
        ++end;
    }
    return end;
}

// Stores a run; short ones, the most common, as one or two 8-byte stores
// while the block has room for them (later runs overwrite the excess).
inline void store_run(uint8_t* buffer, uint32_t at, uint32_t n, uint8_t value, uint32_t length) {
    if (length <= 16 && n - at >= 16) {
        const uint64_t pattern = 0x0101010101010101ull * value;
        std::memcpy(buffer + at, &pattern, sizeof pattern);
        std::memcpy(buffer + at + 8, &pattern, sizeof pattern);
        return;
    }
    std::memset(buffer + at, value, length);
}

}  // namespace

void pipeline_release_buffers() {
    std::free(restored_block);
    restored_block = nullptr;
}

void compress_block(uint32_t written, uint32_t n, uint8_t* buffer) {
    if (settings_progress()) {
        std::fprintf(stderr, "Processing %d bytes ...", static_cast<int>(n));
    }
    io_put_byte(block_type_compressed);

    uint32_t record_size = settings.record_mode & record_size_mask;
    if (record_size != 1) {
        uint8_t* scratch = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n) + settings.context_order));
        if (!scratch) {
            fail("memory allocation error\n");
        }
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

    // A sentinel that differs from the last byte ends the last run at n
    // without a bounds test in the scan.
    buffer[n] = static_cast<uint8_t>(~buffer[n - 1]);
    uint32_t start = 0;
    bool first = true;
    while (start < n) {
        uint8_t value = buffer[start];
        uint32_t end = run_end(buffer, start, n, value);
        encode_run(value, end - start);
        if (first) {
            end_first_run();
            first = false;
        }
        start = end;
    }
    finish_block_coding();
}

// Decodes the runs of one block into `buffer`, counting the bytes per value
// for the inverse. A run past the block's end is corrupt; so is a block the
// decoder finds damaged (it then reports a length above any block).
static void decode_runs(uint32_t n, uint8_t* buffer, uint32_t counts[256]) {
    uint32_t filled = 0;
    bool first = true;
    while (filled < n) {
        uint8_t value = 0;
        uint32_t length = 0;
        decode_run(&value, &length);
        if (length > n - filled) {
            fail(corrupt_message);
        }
        counts[value] += length;
        store_run(buffer, filled, n, value, length);
        filled += length;
        if (first) {
            end_first_run();
            first = false;
        }
    }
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

    decode_runs(n, buffer, counts);
    finish_block_coding();
    if (settings_progress()) {
        std::fprintf(stderr, " processing ...");
    }

    uint32_t row = static_cast<uint32_t>(index);
    if (mode == 0x01) {
        if (order == 0) {
            unsort_block_unlimited(buffer, nullptr, n, row, counts);
        } else {
            unsort_block(buffer, nullptr, n, row, counts, static_cast<uint32_t>(order));
        }
        return;
    }

    pipeline_release_buffers();
    restored_block = static_cast<uint8_t*>(std::malloc(n));
    uint8_t* restored = restored_block;
    if (!restored) {
        fail("memory allocation failure");
    }
    if (order == 0) {
        unsort_block_unlimited(buffer, restored, n, row, counts);
    } else {
        unsort_block(buffer, restored, n, row, counts, static_cast<uint32_t>(order));
    }
    if ((mode & incremental_flag) != 0 && n >= 2) {
        delta_decode(restored, n);
    }
    join_records(restored, buffer, n, record_size);
    pipeline_release_buffers();
    // A failed write ends the process in the output layer.
    io_write(buffer, n);
}
