// Push streaming: not yet implemented, every call refuses.
#include "qelp.h"

extern "C" {

qelp_compressor* qelp_compressor_new(const qelp_options*, int* error) {
    if (error != nullptr) {
        *error = QELP_ERROR_MEMORY;
    }
    return nullptr;
}

int qelp_compressor_push(qelp_compressor*, qelp_in_buffer*, qelp_out_buffer*, qelp_action, size_t*) {
    return QELP_ERROR_ARGUMENT;
}

const char* qelp_compressor_message(const qelp_compressor*) { return ""; }

void qelp_compressor_free(qelp_compressor*) {}

qelp_decompressor* qelp_decompressor_new(const qelp_options*, int* error) {
    if (error != nullptr) {
        *error = QELP_ERROR_MEMORY;
    }
    return nullptr;
}

int qelp_decompressor_push(qelp_decompressor*, qelp_in_buffer*, qelp_out_buffer*, qelp_action, size_t*) {
    return QELP_ERROR_ARGUMENT;
}

const char* qelp_decompressor_message(const qelp_decompressor*) { return ""; }

void qelp_decompressor_free(qelp_decompressor*) {}

}  // extern "C"
