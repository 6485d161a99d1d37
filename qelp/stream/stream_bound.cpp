#include "stream/stream_bound.h"

#include "stream/stream_format.h"

namespace {

constexpr uint64_t coder_bits_per_byte = 30;
// The record byte, then at the end the held byte, the last code byte, the
// three count bytes and one for a carry into a byte already counted.
constexpr uint64_t coder_fixed_bytes = 1 + 6;
// Block type, index and order after the block header.
constexpr uint64_t compressed_framing = block_header_size + 1 + 3 + 1;
// Block type and trailer around a stored block's bytes.
constexpr uint64_t stored_framing = block_header_size + 1 + 3;

uint64_t block_bound(uint64_t n, uint32_t order) {
    if (n <= 5 || n <= order) {
        return n + stored_framing;
    }
    return compressed_framing + coder_fixed_bytes + (n * coder_bits_per_byte + 7) / 8;
}

}  // namespace

uint64_t stream_bound(uint64_t input_size, uint32_t block_size, uint32_t order) {
    if (block_size == 0) {
        return 0;
    }
    uint64_t blocks = input_size / block_size;
    uint64_t rest = input_size % block_size;
    uint64_t per_block = block_bound(block_size, order);
    if (blocks != 0 && per_block > (UINT64_MAX - stream_header_size) / blocks) {
        return 0;
    }
    uint64_t total = stream_header_size + blocks * per_block;
    if (rest != 0) {
        total += block_bound(rest, order);
    }
    return total;
}
