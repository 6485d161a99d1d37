// Calls on the blocks of a stream: the listing over stream/block_list, and
// one block compressed or decompressed by the whole-stream driver itself
// (a block is a stream of one block without its stream header), so that
// its bytes are those of every other call by construction.
#include "qelp.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/api_context.h"
#include "stream/block_list.h"
#include "stream/stream_format.h"

namespace {

struct caller_read_at {
    qelp_read_at_function read_at;
    void* user;
};

long read_at_caller(void* user, uint64_t offset, uint8_t* data, size_t size) {
    const caller_read_at* reader = static_cast<const caller_read_at*>(user);
    return reader->read_at(reader->user, offset, data, size);
}

uint32_t u24_at(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }

// The bytes of one block: a block header, and a trailer that gives the
// block's length (low 24 bits), which for a stored block is n + 10.
bool one_block_framing(const uint8_t* block, size_t size, uint32_t* n) {
    if (size < block_header_size + 1 + 3 || block[0] != 'B' || block[1] != 'H' || block[5] != 0) {
        return false;
    }
    *n = u24_at(block + 2);
    uint32_t trailer = u24_at(block + size - 3);
    if (trailer != (size & 0xFFFFFFu)) {
        return false;
    }
    return block[6] != block_type_stored || uint64_t(*n) + 10 == size;
}

int decompress_one_block(qelp_context* context, const uint8_t* block, size_t size, uint8_t* destination,
                         size_t capacity, size_t* filled) {
    *filled = 0;
    if (block == nullptr || (destination == nullptr && capacity != 0)) {
        return context_refuse(context, QELP_ERROR_ARGUMENT);
    }
    uint32_t n = 0;
    if (!one_block_framing(block, size, &n)) {
        return context_refuse(context, QELP_ERROR_NOT_A_STREAM);
    }
    qelp_options options;
    qelp_options_init(&options);
    options.threads = 1;
    // The driver reads a stream that starts with a block header; room for
    // n bytes alone tells a block that holds more than it says.
    size_t room = capacity < n ? capacity : n;
    int code = run_on_memory(context, options, false, block, size, destination, room, filled);
    if (code == QELP_ERROR_DESTINATION_FULL && capacity > room) {
        return context_refuse(context, QELP_ERROR_NOT_A_STREAM);
    }
    if (code == QELP_OK && *filled != n) {
        return context_refuse(context, QELP_ERROR_CORRUPT);
    }
    return code;
}

int compress_one_block(qelp_context* context, qelp_options options, const void* source, size_t size,
                       uint8_t* destination, size_t capacity, size_t* filled) {
    *filled = 0;
    if (source == nullptr || (destination == nullptr && capacity != 0)) {
        return context_refuse(context, QELP_ERROR_ARGUMENT);
    }
    if (!valid_options(options) || size == 0 || size > options.block_size) {
        return context_refuse(context, QELP_ERROR_OPTIONS);
    }
    options.threads = 1;  // one block: a pool would have nothing to share
    // The stream header goes first, into room of our own; the block
    // behind it into the caller's.
    uint64_t bound = qelp_compress_bound(size, &options);
    size_t room = bound != 0 && capacity > bound ? static_cast<size_t>(bound) : capacity;
    std::vector<uint8_t> stream;
    try {
        stream.resize(room + stream_header_size);
    } catch (const std::bad_alloc&) {
        return context_refuse(context, QELP_ERROR_MEMORY);
    }
    size_t made = 0;
    int code = run_on_memory(context, options, true, source, size, stream.data(), stream.size(), &made);
    if (made > stream_header_size) {
        *filled = made - stream_header_size;
        std::memcpy(destination, stream.data() + stream_header_size, *filled);
    }
    return code;
}

}  // namespace

extern "C" {

int qelp_list_blocks(qelp_read_at_function read_at, void* user, uint64_t stream_size, qelp_block_info** blocks,
                     size_t* count) {
    if (blocks == nullptr || count == nullptr || read_at == nullptr) {
        return QELP_ERROR_ARGUMENT;
    }
    *blocks = nullptr;
    *count = 0;
    caller_read_at reader{read_at, user};
    std::vector<listed_block> listed;
    switch (list_blocks(read_at_caller, &reader, stream_size, listed)) {
        case list_result::listed: break;
        case list_result::not_listable: return QELP_ERROR_NOT_LISTABLE;
        case list_result::read_failed: return QELP_ERROR_READ;
        case list_result::no_memory: return QELP_ERROR_MEMORY;
    }
    if (listed.empty()) {
        return QELP_OK;
    }
    // malloc, so that a C caller's allocator mismatch cannot arise on free.
    qelp_block_info* out = static_cast<qelp_block_info*>(std::malloc(listed.size() * sizeof(qelp_block_info)));
    if (out == nullptr) {
        return QELP_ERROR_MEMORY;
    }
    for (size_t i = 0; i < listed.size(); ++i) {
        out[i] = qelp_block_info{listed[i].offset, listed[i].compressed_size, listed[i].decompressed_size,
                                 listed[i].stream_index};
    }
    *blocks = out;
    *count = listed.size();
    return QELP_OK;
}

void qelp_free_blocks(qelp_block_info* blocks) { std::free(blocks); }

int qelp_decompress_block(qelp_context* context, const void* block, size_t size, void* destination,
                          size_t capacity, size_t* written) {
    size_t filled = 0;
    int code = decompress_one_block(context, static_cast<const uint8_t*>(block), size,
                                    static_cast<uint8_t*>(destination), capacity, &filled);
    if (written != nullptr) {
        *written = filled;
    }
    return code;
}

int qelp_compress_block(qelp_context* context, const qelp_options* options, const void* source, size_t size,
                        void* destination, size_t capacity, size_t* written) {
    size_t filled = 0;
    int code = compress_one_block(context, options_or_defaults(options), source, size,
                                  static_cast<uint8_t*>(destination), capacity, &filled);
    if (written != nullptr) {
        *written = filled;
    }
    return code;
}

int qelp_write_stream_header(const qelp_options* options, void* destination, size_t capacity, size_t* written) {
    size_t filled = 0;
    int code = QELP_ERROR_ARGUMENT;
    if (destination != nullptr) {
        qelp_options chosen = options_or_defaults(options);
        chosen.threads = 1;
        // The header is what an empty input compresses to.
        code = run_on_memory(nullptr, chosen, true, nullptr, 0, destination, capacity, &filled);
    }
    if (written != nullptr) {
        *written = filled;
    }
    return code;
}

}  // extern "C"
