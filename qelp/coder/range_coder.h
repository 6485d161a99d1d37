#ifndef QELP_CODER_RANGE_CODER_H
#define QELP_CODER_RANGE_CODER_H

#include <cstdint>

#include "common/always_inline.h"
#include "common/byte_io.h"

// Byte-oriented range coder with carry resolution through a count of
// deferred bytes. One state serves both directions; its owner runs one of
// them, one block at a time.
//
// Encoding: rc_begin_encoding, any mix of rc_encode / rc_encode_pow2,
// rc_finish_encoding. Decoding mirrors every coding with a target call of
// the same total (or bit count), the caller's own symbol search, and an
// rc_consume of the symbol found:
//
//   t = rc_decode_target(total);  s = search(t);  rc_consume(count[s], cum[s]);
//
// A value v of k raw bits is rc_encode_pow2(1, v, k) on one side and
// v = rc_decode_target_pow2(k); rc_consume(1, v) on the other.
//
// Coded stream layout: first_byte, one byte per shift step, then at the
// finish the resolved held byte (and deferred bytes), the last code byte and
// the low 24 bits of the output count, big-endian. The decoder reads exactly
// those bytes and leaves the input right after them.
//
// Output goes through io_put_byte, input through io_get_byte on the state's
// byte_io; a read past the
// end of input enters the code as 0xFF and is remembered in `input_overrun`.

struct coder_state {
    uint32_t low;        // encoder: interval base, bit 31 = carry; decoder: code - base
    uint32_t range;      // interval width
    uint32_t pending;    // encoder: deferred 0xFF bytes; decoder: scale of the last target
    uint8_t held_byte;   // encoder: last byte produced, not yet written; decoder: last byte read
    uint32_t out_count;  // encoder: initial count + bytes produced
    int32_t input_overrun;  // decoder: negative once a read ran past the end of input
    byte_io* io;            // where the coded bytes go to or come from
};

constexpr uint32_t rc_top = 0x80000000u;         // initial encoder range; carry bit
constexpr uint32_t rc_shift_limit = 0x800001u;   // shift while range < this
constexpr uint32_t rc_no_carry_limit = 0x7F800000u;

// Starts encoding; `first_byte` is written first and unchanged, and
// `initial_count` is the number of bytes already written before the coder.
void rc_begin_encoding(coder_state& c, uint8_t first_byte, uint32_t initial_count);

// Writes the final bytes and returns initial_count + bytes written.
uint32_t rc_finish_encoding(coder_state& c);

// Starts decoding: returns the first byte of the coded stream, or -1 (and
// changes nothing) when the input is already at its end.
int rc_begin_decoding(coder_state& c);

// Reads the coded stream up to its end.
void rc_finish_decoding(coder_state& c);

// Working copies of the coder for the hot paths. A run's codings go through
// one of these held in local variables: the model tables are byte and 16-bit
// arrays whose stores could alias the state, so working on the state
// directly would reload and store it around every table update. Load one,
// code with it, store it back before anything else touches the state.
struct rc_encoder_regs {
    uint32_t low;
    uint32_t range;
    uint32_t pending;
    uint32_t out_count;
    uint8_t held_byte;
    byte_io* io;
};

struct rc_decoder_regs {
    uint32_t low;
    uint32_t range;
    uint32_t scale;  // coder.pending
    int32_t input_overrun;
    uint8_t held_byte;
    byte_io* io;
};

inline rc_encoder_regs rc_encoder_load(const coder_state& coder) {
    return rc_encoder_regs{coder.low, coder.range, coder.pending, coder.out_count,
                           coder.held_byte, coder.io};
}

inline void rc_encoder_store(coder_state& coder, const rc_encoder_regs& e) {
    coder.low = e.low;
    coder.range = e.range;
    coder.pending = e.pending;
    coder.out_count = e.out_count;
    coder.held_byte = e.held_byte;
}

inline rc_decoder_regs rc_decoder_load(const coder_state& coder) {
    return rc_decoder_regs{coder.low, coder.range, coder.pending, coder.input_overrun,
                           coder.held_byte, coder.io};
}

inline void rc_decoder_store(coder_state& coder, const rc_decoder_regs& d) {
    coder.low = d.low;
    coder.range = d.range;
    coder.pending = d.scale;
    coder.input_overrun = d.input_overrun;
    coder.held_byte = d.held_byte;
}

// Emits the settled bytes of one or more shift steps; the caller has found
// range < rc_shift_limit.
inline void rc_encoder_shift_steps(rc_encoder_regs& e) {
    // Each step settles the top byte of low: written with the deferred
    // bytes when no carry can reach it any more, else deferred itself.
    do {
        const uint32_t low = e.low;
        if (low < rc_no_carry_limit || (low & rc_top) != 0) {
            const uint8_t carry = static_cast<uint8_t>(low >> 31);
            io_put_byte(*e.io, static_cast<uint8_t>(e.held_byte + carry));
            for (const uint8_t deferred = static_cast<uint8_t>(0xFF + carry); e.pending != 0; --e.pending) {
                io_put_byte(*e.io, deferred);
            }
            e.held_byte = static_cast<uint8_t>(low >> 23);
        } else {
            ++e.pending;
        }
        e.range <<= 8;
        e.low = (low << 8) & 0x7FFFFF00u;
        ++e.out_count;
    } while (e.range < rc_shift_limit);
}

// Shift steps of the encoder: emit settled bytes while range <= 2^23.
QELP_ALWAYS_INLINE void rc_encoder_shift(rc_encoder_regs& e) {
    if (e.range < rc_shift_limit) {
        rc_encoder_shift_steps(e);
    }
}

// Codes [cumulative, cumulative + count) of `total` (count >= 1,
// cumulative + count <= total, total < 2^16).
QELP_ALWAYS_INLINE void rc_encode(rc_encoder_regs& e, uint32_t count, uint32_t cumulative, uint32_t total) {
    rc_encoder_shift(e);
    uint32_t r = e.range / total;
    e.low += r * cumulative;
    e.range = r * count;
}

// rc_encode with total = 2^bits (2 <= bits <= 21).
QELP_ALWAYS_INLINE void rc_encode_pow2(rc_encoder_regs& e, uint32_t count, uint32_t cumulative,
                           unsigned bits) {
    rc_encoder_shift(e);
    uint32_t r = e.range >> bits;
    e.low += r * cumulative;
    e.range = r * count;
}

// Shift steps of the decoder: each takes the held byte's low bit and the
// upper seven bits of the next byte.
QELP_ALWAYS_INLINE void rc_decoder_shift(rc_decoder_regs& d) {
    uint32_t range = d.range;
    if (range >= rc_shift_limit) {
        return;
    }
    uint32_t low = d.low;
    uint8_t held = d.held_byte;
    int32_t overrun = d.input_overrun;
    do {
        low = (low << 8) | (static_cast<uint32_t>(held & 1u) << 7);
        int b = io_get_byte(*d.io);
        overrun |= b;  // io_eof is negative
        held = static_cast<uint8_t>(b);
        low |= static_cast<uint32_t>(held >> 1);
        range <<= 8;
    } while (range < rc_shift_limit);
    d.low = low;
    d.range = range;
    d.held_byte = held;
    d.input_overrun = overrun;
}

// The first half of a target without its division: shift steps and the
// scale of `total` (0 < total < 2^16). A search may then compare `low` with
// cumulative * scale (low / scale < c exactly when low < c * scale);
// low >= scale * total is the damaged case of a target >= the total.
QELP_ALWAYS_INLINE uint32_t rc_decode_scale(rc_decoder_regs& d, uint32_t total) {
    rc_decoder_shift(d);
    d.scale = d.range / total;
    return d.scale;
}

// The same with total = 2^bits (2 <= bits <= 21).
QELP_ALWAYS_INLINE uint32_t rc_decode_scale_pow2(rc_decoder_regs& d, unsigned bits) {
    rc_decoder_shift(d);
    d.scale = d.range >> bits;
    return d.scale;
}

// Position of the code value within `total` (0 < total < 2^16). Only damaged
// input gives a result >= total; the caller must bound its search.
QELP_ALWAYS_INLINE uint32_t rc_decode_target(rc_decoder_regs& d, uint32_t total) {
    const uint32_t scale = rc_decode_scale(d, total);  // shifts low first
    return d.low / scale;
}

// rc_decode_target with total = 2^bits (2 <= bits <= 21).
QELP_ALWAYS_INLINE uint32_t rc_decode_target_pow2(rc_decoder_regs& d, unsigned bits) {
    const uint32_t scale = rc_decode_scale_pow2(d, bits);  // shifts low first
    return d.low / scale;
}

// Removes the symbol [cumulative, cumulative + count) found for the last target.
QELP_ALWAYS_INLINE void rc_consume(rc_decoder_regs& d, uint32_t count, uint32_t cumulative) {
    d.low -= d.scale * cumulative;
    d.range = d.scale * count;
}

// The same operations on the state itself, for callers outside the hot paths.
inline void rc_encoder_shift(coder_state& coder) {
    rc_encoder_regs e = rc_encoder_load(coder);
    rc_encoder_shift(e);
    rc_encoder_store(coder, e);
}

inline void rc_encode(coder_state& coder, uint32_t count, uint32_t cumulative, uint32_t total) {
    rc_encoder_regs e = rc_encoder_load(coder);
    rc_encode(e, count, cumulative, total);
    rc_encoder_store(coder, e);
}

inline void rc_encode_pow2(coder_state& coder, uint32_t count, uint32_t cumulative, unsigned bits) {
    rc_encoder_regs e = rc_encoder_load(coder);
    rc_encode_pow2(e, count, cumulative, bits);
    rc_encoder_store(coder, e);
}

inline void rc_decoder_shift(coder_state& coder) {
    rc_decoder_regs d = rc_decoder_load(coder);
    rc_decoder_shift(d);
    rc_decoder_store(coder, d);
}

inline uint32_t rc_decode_target(coder_state& coder, uint32_t total) {
    rc_decoder_regs d = rc_decoder_load(coder);
    uint32_t t = rc_decode_target(d, total);
    rc_decoder_store(coder, d);
    return t;
}

inline uint32_t rc_decode_target_pow2(coder_state& coder, unsigned bits) {
    rc_decoder_regs d = rc_decoder_load(coder);
    uint32_t t = rc_decode_target_pow2(d, bits);
    rc_decoder_store(coder, d);
    return t;
}

inline void rc_consume(coder_state& coder, uint32_t count, uint32_t cumulative) {
    rc_decoder_regs d = rc_decoder_load(coder);
    rc_consume(d, count, cumulative);
    rc_decoder_store(coder, d);
}

// True once the decoder has read past the end of its input.
inline bool rc_read_past_end(const coder_state& coder) { return coder.input_overrun < 0; }

#endif
