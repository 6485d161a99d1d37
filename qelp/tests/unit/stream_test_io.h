#ifndef QELP_TESTS_STREAM_TEST_IO_H
#define QELP_TESTS_STREAM_TEST_IO_H

// Runs the drivers in process on memory buffers, through the test session.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/status.h"
#include "unit/test_rig.h"

namespace qelp_test {

using bytes = std::vector<uint8_t>;

inline bytes to_bytes(const std::string& text) { return bytes(text.begin(), text.end()); }

struct memory_source {
    const bytes* data;
    size_t offset;
};

// Hands out at most 1000 bytes a call, so that the refills of the byte
// buffer are exercised as with a pipe.
inline long read_memory(void* user, uint8_t* data, size_t size) {
    memory_source* source = static_cast<memory_source*>(user);
    size_t left = source->data->size() - source->offset;
    size_t take = size < left ? size : left;
    take = take < 1000 ? take : 1000;
    if (take != 0) {
        std::memcpy(data, source->data->data() + source->offset, take);
    }
    source->offset += take;
    return static_cast<long>(take);
}

// What a driver run gave: its status, the message the program would print
// for it, and the output written before it ended.
struct stream_run {
    qelp_status status;
    std::string message;
    bytes output;
};

template <typename Driver>
stream_run run_on_memory(Driver driver, const bytes& input) {
    stream_run run;
    memory_source source{&input, 0};
    io_open(io, read_memory, &source, append_output, &run.output);
    run.status = driver();
    char text[192];
    run.message = status_message(run.status, test_session.detail, text, sizeof text);
    io_reset();
    return run;
}

// Compresses `input` with the current settings (callers set them after
// settings_reset()).
inline stream_run compress_run(const bytes& input) {
    return run_on_memory([] { return compress_stream(); }, input);
}

inline stream_run decompress_run(const bytes& input) {
    settings.compress_mode = 0;
    return run_on_memory([] { return decompress_stream(); }, input);
}

inline bytes compress_memory(const bytes& input) { return compress_run(input).output; }
inline bytes decompress_memory(const bytes& input) { return decompress_run(input).output; }

inline bytes concat(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace qelp_test

#endif
