#include "stream/positioned_input.h"

#include <cstdlib>
#include <cstring>

namespace {

// The walk reads a few bytes at each end of every block, going backwards:
// one read of the caller's serves every block within this many bytes. A
// large block costs two such reads, so listing a file reads little of it.
constexpr size_t cache_size = size_t(8) << 10;

// Blocks that average fewer compressed bytes than this are not worth
// listing: a worker's hand-over costs more than such a block's decoding,
// and the list would cost memory out of proportion to the input. The walk
// makes about three reads a block.
constexpr uint64_t least_average_block = 4096;
constexpr uint64_t reads_per_block = 3;
constexpr uint64_t reads_at_least = 256;

struct cached_reader {
    const positioned_input* input;
    uint8_t* cache;
    uint64_t base;  // the input offset of cache[0]
    size_t held;
    uint64_t reads_left;
};

long cached_read_at(void* user, uint64_t offset, uint8_t* data, size_t size) {
    cached_reader& reader = *static_cast<cached_reader*>(user);
    const positioned_input& input = *reader.input;
    if (reader.reads_left == 0) {
        return -1;  // the blocks are too small: give up
    }
    --reader.reads_left;
    if (size > cache_size || offset > input.size || size > input.size - offset) {
        return input.read_at(input.user, offset, data, size);
    }
    if (offset < reader.base || offset + size > reader.base + reader.held) {
        // The cache ends where this read ends, as the walk goes backwards.
        uint64_t end = offset + size;
        uint64_t from = end > cache_size ? end - cache_size : 0;
        size_t want = static_cast<size_t>(end - from);
        long got = input.read_at(input.user, from, reader.cache, want);
        if (got < 0 || static_cast<size_t>(got) != want) {
            reader.held = 0;
            return -1;
        }
        reader.base = from;
        reader.held = want;
    }
    std::memcpy(data, reader.cache + (offset - reader.base), size);
    return static_cast<long>(size);
}

}  // namespace

bool list_input_blocks(const positioned_input& input, std::vector<listed_block>& blocks) {
    blocks.clear();
    if (input.read_at == nullptr) {
        return false;
    }
    uint8_t* cache = static_cast<uint8_t*>(std::malloc(cache_size));
    if (cache == nullptr) {
        return false;
    }
    uint64_t reads = reads_per_block * (input.size / least_average_block) + reads_at_least;
    cached_reader reader{&input, cache, 0, 0, reads};
    list_result result = list_blocks(cached_read_at, &reader, input.size, blocks);
    std::free(cache);
    if (result != list_result::listed) {
        blocks.clear();
        std::vector<listed_block>().swap(blocks);
        return false;
    }
    return true;
}
