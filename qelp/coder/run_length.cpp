#include "coder/run_length.h"

#include "coder/range_coder.h"
#include "coder/run_state.h"

namespace {

inline void encode_bits(uint32_t value, unsigned bits) { rc_encode_pow2(1, value, bits); }

inline uint32_t decode_bits(unsigned bits) {
    uint32_t value = decode_bounded(rc_decode_target_pow2(bits), 1u << bits);
    rc_consume(1, value);
    return value;
}

}  // namespace

uint8_t encode_run_length(batch_model* model, uint32_t length) {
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
    rc_encode_pow2(count, cumulative, 10);
    if (symbol == 4) {
        encode_bits(length - 5, 2);
    } else if (symbol == 5) {
        encode_bits(length - 9, 3);
    } else if (symbol == 6) {
        if (length < 32) {
            encode_bits(length, 5);
        } else {
            unsigned k = 31u - static_cast<unsigned>(__builtin_clz(length));
            encode_bits(k - 5, 5);
            encode_bits(length - (1u << k), k);
        }
    }
    batch_model_count(model, symbol);
    return run_class(length);
}

int decode_batch_symbol(batch_model* model) {
    uint32_t t = decode_bounded(rc_decode_target_pow2(10), 1u << 10);
    int symbol = batch_model_find(model, t);
    uint32_t count;
    uint32_t cumulative;
    batch_model_lookup(model, symbol, &count, &cumulative);
    rc_consume(count, cumulative);
    batch_model_count(model, symbol);
    return symbol;
}

uint8_t decode_run_length(batch_model* model, uint32_t* length) {
    int symbol = decode_batch_symbol(model);
    uint32_t l;
    switch (symbol) {
        case 0: l = 1; break;
        case 1: l = 2; break;
        case 2: l = 3; break;
        case 3: l = 4; break;
        case 4: l = 5 + decode_bits(2); break;
        case 5: l = 9 + decode_bits(3); break;
        default: {
            uint32_t v = decode_bits(5);
            if (v >= 17) {
                l = v;
            } else {
                unsigned k = v + 5;
                l = (1u << k) + decode_bits(k);
            }
            break;
        }
    }
    *length = l;
    return run_class(l);
}

