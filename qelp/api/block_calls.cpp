// Calls on the blocks of a stream: the listing over stream/block_list;
// compressing, decompressing and the stream header are not yet
// implemented (they refuse).
#include "qelp.h"

#include <cstdlib>
#include <vector>

#include "stream/block_list.h"

namespace {

struct caller_read_at {
    qelp_read_at_function read_at;
    void* user;
};

long read_at_caller(void* user, uint64_t offset, uint8_t* data, size_t size) {
    const caller_read_at* reader = static_cast<const caller_read_at*>(user);
    return reader->read_at(reader->user, offset, data, size);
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

int qelp_decompress_block(qelp_context*, const void*, size_t, void*, size_t, size_t* written) {
    if (written != nullptr) {
        *written = 0;
    }
    return QELP_ERROR_ARGUMENT;
}

int qelp_compress_block(qelp_context*, const qelp_options*, const void*, size_t, void*, size_t, size_t* written) {
    if (written != nullptr) {
        *written = 0;
    }
    return QELP_ERROR_ARGUMENT;
}

int qelp_write_stream_header(const qelp_options*, void*, size_t, size_t* written) {
    if (written != nullptr) {
        *written = 0;
    }
    return QELP_ERROR_ARGUMENT;
}

}  // extern "C"
