#ifndef QELP_CODER_RUN_LENGTH_H
#define QELP_CODER_RUN_LENGTH_H

#include <cstdint>

#include "coder/batch_model.h"
#include "coder/range_coder.h"
#include "coder/run_state.h"

// Run lengths are a symbol of a 7-symbol length model (total 2^10) followed
// by raw bits:
//
//   length          symbol  raw bits, in order                      class
//   1, 2, 3, 4      0..3    none                                    1,2,2,3
//   5 .. 8          4       length - 5 (2 bits)                     3
//   9 .. 16         5       length - 9 (3 bits)                     4
//   17 .. 31        6       length (5 bits)                         4
//   32 .. 2^22 - 1  6       k - 5 (5 bits), length - 2^k (k bits),  4
//                           k = floor(log2 length)

// Codes `length` (1 <= length < 2^22) and counts the symbol; returns the
// run class.
uint8_t encode_run_length(run_coder_state& st, batch_model* model, uint32_t length);

// Decodes a length into *length and counts the symbol; returns the run class.
// A damaged value is clamped and marks the block as damaged.
uint8_t decode_run_length(run_coder_state& st, batch_model* model, uint32_t* length);

// The same three on a working copy of the coder, for the run coder's loop.

// The run class follows from the length symbol alone.
inline uint8_t length_symbol_class(int symbol) {
    return static_cast<uint8_t>(symbol >= 5 ? 4 : (0x33221u >> (4 * symbol)) & 0xF);
}

QELP_ALWAYS_INLINE uint8_t encode_run_length(rc_encoder_regs& e, batch_model* model, uint32_t length) {
    int symbol;
    if (length <= 4) {
        symbol = static_cast<int>(length) - 1;
    } else if (length <= 8) {
        symbol = 4;
    } else if (length <= 16) {
        symbol = 5;
    } else {
        symbol = 6;
    }
    uint32_t count;
    uint32_t cumulative;
    batch_model_lookup(model, symbol, &count, &cumulative);
    rc_encode_pow2(e, count, cumulative, 10);
    if (__builtin_expect(length > 4, 0)) {
        if (symbol == 4) {
            rc_encode_pow2(e, 1, length - 5, 2);
        } else if (symbol == 5) {
            rc_encode_pow2(e, 1, length - 9, 3);
        } else if (length < 32) {
            rc_encode_pow2(e, 1, length, 5);
        } else {
            unsigned k = 31u - static_cast<unsigned>(__builtin_clz(length));
            rc_encode_pow2(e, 1, k - 5, 5);
            rc_encode_pow2(e, 1, length - (1u << k), k);
        }
    }
    batch_model_count(model, symbol);
    return length_symbol_class(symbol);
}

// A raw field of `bits` bits.
QELP_ALWAYS_INLINE uint32_t decode_raw_bits(run_coder_state& st, rc_decoder_regs& d, unsigned bits) {
    uint32_t value = decode_bounded(st, rc_decode_target_pow2(d, bits), 1u << bits);
    rc_consume(d, 1, value);
    return value;
}

// Symbol of an N-symbol model of total 2^10, counted.
template <int N>
QELP_ALWAYS_INLINE int decode_scaled_symbol(run_coder_state& st, rc_decoder_regs& d, batch_model* model) {
    uint32_t scale = rc_decode_scale_pow2(d, 10);
    uint32_t low = d.low;
    if (__builtin_expect(low >= scale << 10, 0)) {
        st.damaged = true;
        low = scale * 1023u;  // the target clamped to total - 1
    }
    int symbol = batch_model_find_scaled<N>(model, low, scale);
    uint32_t count;
    uint32_t cumulative;
    batch_model_lookup(model, symbol, &count, &cumulative);
    rc_consume(d, count, cumulative);
    batch_model_count(model, symbol);
    return symbol;
}

QELP_ALWAYS_INLINE uint8_t decode_run_length(run_coder_state& st, rc_decoder_regs& d, batch_model* model, uint32_t* length) {
    int symbol = decode_scaled_symbol<7>(st, d, model);
    uint32_t l;
    if (__builtin_expect(symbol < 4, 1)) {
        l = static_cast<uint32_t>(symbol) + 1;
    } else if (symbol == 4) {
        l = 5 + decode_raw_bits(st, d, 2);
    } else if (symbol == 5) {
        l = 9 + decode_raw_bits(st, d, 3);
    } else {
        uint32_t v = decode_raw_bits(st, d, 5);
        if (v >= 17) {
            l = v;
        } else {
            unsigned k = v + 5;
            l = (1u << k) + decode_raw_bits(st, d, k);
        }
    }
    *length = l;
    return length_symbol_class(symbol);
}

#endif
