#ifndef QELP_TESTS_STREAM_TEST_IO_H
#define QELP_TESTS_STREAM_TEST_IO_H

// Runs the drivers in process on memory buffers.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/settings.h"
#include "stream/byte_io.h"
#include "stream/drivers.h"

namespace qelp_test {

using bytes = std::vector<uint8_t>;

inline bytes to_bytes(const std::string& text) { return bytes(text.begin(), text.end()); }

// Compresses `input` with the current settings (callers set them after
// settings_reset()).
inline bytes compress_memory(const bytes& input) {
    io_reset();
    bytes output;
    io_set_input_memory(input.data(), input.size());
    io_set_output_memory(&output);
    compress_stream();
    io_flush_output();
    io_reset();
    return output;
}

inline bytes decompress_memory(const bytes& input) {
    io_reset();
    bytes output;
    io_set_input_memory(input.data(), input.size());
    io_set_output_memory(&output);
    settings.compress_mode = 0;
    decompress_stream();
    io_flush_output();
    io_reset();
    return output;
}

inline bytes concat(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace qelp_test

#endif
