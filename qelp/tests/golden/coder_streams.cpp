// Complete coded blocks for short byte sequences: every maximal run coded in
// order after record byte 0x01 and 11 bytes of block record.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "coder/range_coder.h"
#include "coder/run_coder.h"
#include "coder/run_state.h"
#include "stream/byte_io.h"

namespace {

std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 3) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::vector<uint8_t> encode_block(const std::vector<uint8_t>& block) {
    std::vector<uint8_t> out;
    io_reset();
    io_set_output_memory(&out);
    uint8_t record_mode = 0x01;
    start_block_coding(11, &record_mode);
    size_t i = 0;
    bool first = true;
    while (i < block.size()) {
        size_t j = i + 1;
        while (j < block.size() && block[j] == block[i]) {
            ++j;
        }
        encode_run(block[i], static_cast<uint32_t>(j - i));
        if (first) {
            end_first_run();
            first = false;
        }
        i = j;
    }
    finish_block_coding();
    io_flush_output();
    io_reset();
    return out;
}

// Decodes a block of `n` bytes from `stream`; returns the bytes and how much
// of the stream the decoder took.
std::vector<uint8_t> decode_block(const std::vector<uint8_t>& stream, size_t n, size_t* used,
                                  uint8_t* record_mode) {
    io_reset();
    io_set_input_memory(stream.data(), stream.size());
    start_block_coding(-1, record_mode);
    std::vector<uint8_t> block;
    bool first = true;
    while (block.size() < n) {
        uint8_t c;
        uint32_t length;
        decode_run(&c, &length);
        if (length > n - block.size()) {
            break;
        }
        block.insert(block.end(), length, c);
        if (first) {
            end_first_run();
            first = false;
        }
    }
    finish_block_coding();
    *used = static_cast<size_t>(io.in_next - stream.data());
    io_reset();
    return block;
}

struct golden_case {
    const char* block;
    const char* stream;
};

const golden_case golden_cases[] = {
    {"00 00 00 00 00 00", "01 a1 ed 00 00 11"},
    {"61 61 61 62 62 63", "01 d1 94 e6 f5 2e 00 00 14"},
    {"7a 61 62 ff 00 63 63 61 ff 7a 61", "01 d8 d0 9e 62 01 bc a0 ac 36 81 00 0d 72 00 00 1c"},
    {"ff 7a 62 7a 7a 00 00 62 61 61", "01 ff be 31 69 f8 c2 9f 00 2b 14 00 00 19"},
};

TEST(CoderGolden, EncodesExactStreams) {
    for (const golden_case& g : golden_cases) {
        EXPECT_EQ(encode_block(hex(g.block)), hex(g.stream)) << "block " << g.block;
    }
}

TEST(CoderGolden, DecodesExactStreamsAndConsumesThemWhole) {
    for (const golden_case& g : golden_cases) {
        std::vector<uint8_t> stream = hex(g.stream);
        std::vector<uint8_t> block = hex(g.block);
        size_t used = 0;
        uint8_t record_mode = 0;
        EXPECT_EQ(decode_block(stream, block.size(), &used, &record_mode), block)
            << "stream " << g.stream;
        EXPECT_EQ(used, stream.size()) << "stream " << g.stream;
        EXPECT_EQ(record_mode, 0x01);
        EXPECT_FALSE(rc_read_past_end());
    }
}

}  // namespace
