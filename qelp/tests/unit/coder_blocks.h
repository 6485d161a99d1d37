#ifndef QELP_TESTS_UNIT_CODER_BLOCKS_H
#define QELP_TESTS_UNIT_CODER_BLOCKS_H

// Whole-block drivers for the run coder tests: they cut a block into maximal
// runs and code them the way the block pipeline does, through memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "unit/test_rig.h"
#include "coder/run_coder.h"
#include "common/byte_io.h"

namespace coder_test {

inline std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 3) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Calls `after_run` (if given) after every encode_run.
template <typename After>
std::vector<uint8_t> encode_block(const std::vector<uint8_t>& block, uint8_t record_mode,
                                  After after_run) {
    std::vector<uint8_t> out;
    io_reset();
    io_set_output_memory(&out);
    start_block_coding(st, 11, &record_mode);
    size_t i = 0;
    while (i < block.size()) {
        size_t j = i + 1;
        while (j < block.size() && block[j] == block[i]) {
            ++j;
        }
        encode_run(st, block[i], static_cast<uint32_t>(j - i));
        if (i == 0) {
            end_first_run(st);
        }
        after_run();
        i = j;
    }
    finish_block_coding(st);
    io_flush_output();
    io_reset();
    return out;
}

inline std::vector<uint8_t> encode_block(const std::vector<uint8_t>& block,
                                         uint8_t record_mode = 0x01) {
    return encode_block(block, record_mode, [] {});
}

struct decoded_block {
    std::vector<uint8_t> bytes;
    uint8_t record_mode = 0;
    size_t consumed = 0;    // stream bytes the decoder took
    bool rejected = false;  // a run overflowed the block, as the pipeline checks
    bool damaged = false;   // the decoder reported the block corrupt
    bool read_past_end = false;
};

// Decodes a block of n bytes from the start of `stream` the way the block
// pipeline does, stopping at the first run longer than the bytes missing.
decoded_block decode_block(const std::vector<uint8_t>& stream, size_t n);

// The same two through the whole-block calls the pipeline uses.
std::vector<uint8_t> encode_whole_block(std::vector<uint8_t> block, uint8_t record_mode = 0x01);

struct whole_decoded_block {
    std::vector<uint8_t> bytes;  // n bytes, complete only when sound
    uint32_t counts[256] = {};
    bool sound = false;
    size_t consumed = 0;
};
whole_decoded_block decode_whole_block(const std::vector<uint8_t>& stream, size_t n);

}  // namespace coder_test

#endif
