// Calls on single blocks: not yet implemented, every call refuses.
#include "qelp.h"

extern "C" {

int qelp_list_blocks(qelp_read_at_function, void*, uint64_t, qelp_block_info** blocks, size_t* count) {
    if (blocks != nullptr) {
        *blocks = nullptr;
    }
    if (count != nullptr) {
        *count = 0;
    }
    return QELP_ERROR_NOT_LISTABLE;
}

void qelp_free_blocks(qelp_block_info*) {}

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
