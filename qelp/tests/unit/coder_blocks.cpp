/*
 * Runs whole blocks through the coder in memory, either run by run or with the whole-block calls,
 * so that tests can compare the two. The functions share the global coder state `st` and the
 * global `io`, so each resets `io` before and after its work. In between, the order is fixed:
 * attach memory, start the block, code the runs, finish.
 */
#include "unit/coder_blocks.h"

#include "coder/range_coder.h"

namespace coder_test {

decoded_block decode_block(const std::vector<uint8_t>& stream, size_t n) {
    decoded_block result;
    io_reset();
    io_set_input_memory(stream.data(), stream.size());
    start_block_coding(st, -1, &result.record_mode);
    bool first = true;
    while (result.bytes.size() < n) {
        uint8_t c;
        uint32_t length;
        decode_run(st, &c, &length);
        // Can't wrap, as the loop runs only while bytes are missing.
        if (length > n - result.bytes.size()) {
            result.rejected = true;
            break;
        }
        result.bytes.insert(result.bytes.end(), length, c);
        // Called once, after the first run, just as encode_block does; with n = 0 it is never
        // reached.
        if (first) {
            end_first_run(st);
            first = false;
        }
    }
    result.damaged = block_coding_damaged(st);
    finish_block_coding(st);
    result.read_past_end = rc_read_past_end();
    // Measured after finishing, so the block's closing bytes count too, and before io_reset.
    result.consumed = static_cast<size_t>(io.in_next - stream.data());
    io_reset();
    return result;
}

std::vector<uint8_t> encode_whole_block(std::vector<uint8_t> block, uint8_t record_mode) {
    std::vector<uint8_t> out;
    // Taken before the extra byte is added, which must not be coded.
    size_t n = block.size();
    block.push_back(0);  // room for the scan's sentinel
    io_reset();
    io_set_output_memory(&out);
    start_block_coding(st, 11, &record_mode);
    encode_block_runs(st, block.data(), static_cast<uint32_t>(n));
    finish_block_coding(st);
    io_flush_output();
    io_reset();
    return out;
}

whole_decoded_block decode_whole_block(const std::vector<uint8_t>& stream, size_t n) {
    whole_decoded_block result;
    // Sized up front because the decoder writes through a raw pointer.
    result.bytes.assign(n, 0);
    uint8_t record_mode = 0;
    io_reset();
    io_set_input_memory(stream.data(), stream.size());
    start_block_coding(st, -1, &record_mode);
    result.sound = decode_block_runs(st, result.bytes.data(), static_cast<uint32_t>(n), result.counts);
    finish_block_coding(st);
    result.consumed = static_cast<size_t>(io.in_next - stream.data());
    io_reset();
    return result;
}

}  // namespace coder_test
