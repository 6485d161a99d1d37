#ifndef FUZZ_QELP_HARNESS_H
#define FUZZ_QELP_HARNESS_H

// Runs qelp's library on memory for the fuzz targets. Every error comes back
// from the call as its code, so one process runs any number of inputs; the
// context lives for one input, so no input depends on the one before and
// the leak checker sees every path release what it took.

#include <cstdint>
#include <cstring>
#include <vector>

#include "qelp.h"

namespace qelp_fuzz {

struct memory_input {
    const uint8_t* data;
    size_t left;
};

// Hands out the input in pieces of up to 4099 bytes, so that the library's
// refills meet pieces that do not line up with its buffers.
inline long read_piece(void* user, void* data, size_t size) {
    memory_input* input = static_cast<memory_input*>(user);
    size_t take = size < input->left ? size : input->left;
    take = take < 4099 ? take : 4099;
    if (take != 0) {
        std::memcpy(data, input->data, take);
    }
    input->data += take;
    input->left -= take;
    return static_cast<long>(take);
}

inline int append(void* user, const void* data, size_t size) {
    std::vector<uint8_t>* output = static_cast<std::vector<uint8_t>*>(user);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    output->insert(output->end(), bytes, bytes + size);
    return 0;
}

// Compresses (or decompresses) `size` bytes at `data` into *output and
// returns the library's code.
inline int run(bool compressing, const qelp_options* options, const uint8_t* data, size_t size,
               std::vector<uint8_t>* output) {
    qelp_context* context = qelp_context_new();
    if (context == nullptr) {
        return QELP_ERROR_MEMORY;
    }
    memory_input input{data, size};
    int code = compressing ? qelp_compress_stream(context, options, read_piece, &input, append, output)
                           : qelp_decompress_stream(context, options, read_piece, &input, append, output);
    qelp_context_free(context);
    return code;
}

}  // namespace qelp_fuzz

#endif
