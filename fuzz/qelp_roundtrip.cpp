// Compresses arbitrary bytes with options taken from the first input bytes
// and decompresses the result; the bytes must come back unchanged.
//
// Input: order selector, record selector, block selector (bit 0 the block
// size, bits 1-2 and 3-4 the threads that compress and decompress), then
// the data. A stream made on several threads must be the one made on one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qelp_harness.h"

namespace {

// Orders 0 and 4 have sorts of their own, 3..255 share the general one.
uint32_t pick_order(uint8_t selector) {
    switch (selector & 7) {
        case 0: return 0;
        case 1: return 4;
        case 2: return 3;
        case 3: return 6;
        case 4: return 255;
        default: return 3 + (selector >> 3);  // 3 .. 34
    }
}

// Bits 0-5 record size, bit 7 incremental. Size 0, and sizes above 16 when
// bit 6 is set, become 1, so plain blocks stay common.
uint8_t pick_record_mode(uint8_t selector) {
    uint32_t size = selector & 0x3F;
    if (size == 0 || ((selector & 0x40) && size > 16)) {
        size = 1;
    }
    return static_cast<uint8_t>(size | (selector & 0x80));
}

// 32768 is below what -b offers but a valid block size for the format;
// it lets the inputs span several blocks.
uint32_t pick_block_size(uint8_t selector) { return (selector & 1) ? 131072 : 32768; }

// 1 to 4 threads.
unsigned pick_threads(uint8_t selector, int shift) { return 1u + ((selector >> shift) & 3u); }

constexpr size_t max_data = 100000;

[[noreturn]] void mismatch(const char* what, size_t at) {
    std::fprintf(stderr, "qelp round trip: %s at %zu\n", what, at);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size - 3 > max_data) {
        return 0;
    }
    const uint8_t* input = data + 3;
    size_t input_size = size - 3;

    qelp_options options;
    qelp_options_init(&options);
    options.order = pick_order(data[0]);
    uint8_t mode = pick_record_mode(data[1]);
    options.record_size = mode & 0x7Fu;
    options.incremental = (mode & 0x80u) != 0;
    options.block_size = pick_block_size(data[2]);
    options.threads = pick_threads(data[2], 1);
    std::vector<uint8_t> packed;
    if (qelp_fuzz::run(true, &options, input, input_size, &packed) != QELP_OK) {
        mismatch("compression failed", 0);
    }
    if (options.threads != 1) {
        qelp_options alone = options;
        alone.threads = 1;
        std::vector<uint8_t> single;
        if (qelp_fuzz::run(true, &alone, input, input_size, &single) != QELP_OK) {
            mismatch("compression on one thread failed", 0);
        }
        if (single != packed) {
            mismatch("streams of one and several threads differ", packed.size());
        }
    }
    if (packed.size() > qelp_compress_bound(input_size, &options)) {
        mismatch("stream above the bound", packed.size());
    }

    std::vector<uint8_t> restored;
    qelp_options reading;
    qelp_options_init(&reading);
    reading.threads = pick_threads(data[2], 3);
    if (qelp_fuzz::run(false, &reading, packed.data(), packed.size(), &restored) != QELP_OK) {
        mismatch("decompression failed", 0);
    }

    if (restored.size() != input_size) {
        mismatch("length differs", restored.size());
    }
    for (size_t i = 0; i < input_size; ++i) {
        if (restored[i] != input[i]) {
            mismatch("byte differs", i);
        }
    }
    return 0;
}
