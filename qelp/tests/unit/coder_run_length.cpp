/*
 * Checks the coding of run lengths from two sides. The first test encodes a length and reads the
 * stream back with the model and range decoder alone, which pins the layout; the second checks
 * that decode_run_length undoes encode_run_length. Both go through the global io and range coder
 * state, so encoding must be finished and flushed before the same vector becomes the input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "unit/test_rig.h"
#include "coder/range_coder.h"
#include "coder/run_length.h"
#include "coder/run_state.h"
#include "common/byte_io.h"

namespace {

struct length_case {
    uint32_t length;
    int symbol;
    std::vector<std::pair<uint32_t, unsigned>> fields;  // (value, bits) after the symbol
    uint8_t run_class;
};

// Lengths 5 to 8 store length - 5 in 2 bits and 9 to 16 store length - 9 in 3 bits. With symbol 6
// a 5-bit field of 17 or more is the length itself; a smaller one is an exponent less 5, followed
// by the rest. For 1000 the exponent is 9, so 4 is stored, then 1000 - 512 = 488 in 9 bits.
const length_case length_cases[] = {
    {1, 0, {}, 1},
    {2, 1, {}, 2},
    {3, 2, {}, 2},
    {4, 3, {}, 3},
    {5, 4, {{0, 2}}, 3},
    {8, 4, {{3, 2}}, 3},
    {9, 5, {{0, 3}}, 4},
    {16, 5, {{7, 3}}, 4},
    {17, 6, {{17, 5}}, 4},
    {31, 6, {{31, 5}}, 4},
    {32, 6, {{0, 5}, {0, 5}}, 4},
    {1000, 6, {{4, 5}, {1000 - 512, 9}}, 4},
    {4194303, 6, {{16, 5}, {(1u << 21) - 1, 21}}, 4},
};

// Each length is coded with a fresh model; the stream is then read back
// field by field with the plain range decoder, so the layout is checked
// independently of decode_run_length.
TEST(CoderRunLength, FieldsFollowTheLengthTable) {
    for (const length_case& c : length_cases) {
        std::vector<uint8_t> stream;
        io_reset();
        io_set_output_memory(&stream);
        batch_model enc{};
        batch_model_init(&enc, 7, 10, 150, true);
        rc_begin_encoding(0, 0);
        EXPECT_EQ(encode_run_length(st, &enc, c.length), c.run_class) << c.length;
        rc_finish_encoding();
        io_flush_output();
        batch_model_free(&enc);

        batch_model dec{};
        // The sizes must equal the encoder's, or the intervals differ; only the last argument
        // changes between encoding and decoding.
        batch_model_init(&dec, 7, 10, 150, false);
        io_set_input_memory(stream.data(), stream.size());
        rc_begin_decoding();
        int symbol = batch_model_find(&dec, rc_decode_target_pow2(10));
        EXPECT_EQ(symbol, c.symbol) << c.length;
        uint32_t count, cumulative;
        batch_model_lookup(&dec, symbol, &count, &cumulative);
        rc_consume(count, cumulative);
        for (const auto& field : c.fields) {
            uint32_t value = rc_decode_target_pow2(field.second);
            // A plain field is coded as 2^bits intervals of width 1, so the target found is both
            // the value and its cumulative start.
            rc_consume(1, value);
            EXPECT_EQ(value, field.first) << c.length << " field of " << field.second << " bits";
        }
        batch_model_free(&dec);
        io_reset();
    }
}

TEST(CoderRunLength, DecodeReturnsEveryLengthAndClass) {
    for (const length_case& c : length_cases) {
        std::vector<uint8_t> stream;
        io_reset();
        io_set_output_memory(&stream);
        batch_model model{};
        batch_model_init(&model, 7, 10, 150, true);
        rc_begin_encoding(0, 0);
        encode_run_length(st, &model, c.length);
        encode_run_length(st, &model, c.length);  // the second with the counted model
        rc_finish_encoding();
        io_flush_output();
        batch_model_free(&model);

        batch_model_init(&model, 7, 10, 150, false);
        io_set_input_memory(stream.data(), stream.size());
        rc_begin_decoding();
        // The flag lives in the shared state, so it is cleared here to make the check after
        // decoding speak for this stream alone.
        st.damaged = false;
        for (int i = 0; i < 2; ++i) {
            uint32_t length = 0;
            EXPECT_EQ(decode_run_length(st, &model, &length), c.run_class) << c.length;
            EXPECT_EQ(length, c.length);
        }
        rc_finish_decoding();
        EXPECT_FALSE(st.damaged);
        // The decoder must end exactly at the end of the stream, since whatever follows a block
        // would otherwise be read from the wrong place.
        EXPECT_EQ(io.in_next, stream.data() + stream.size());
        batch_model_free(&model);
        io_reset();
    }
}

}  // namespace
