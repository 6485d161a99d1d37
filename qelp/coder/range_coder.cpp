/*
 * Starts and ends the range coder's work on a coder_state, in both directions. The encoder holds
 * back one byte and a count of pending ones, because a carry out of low can still change them.
 */
#include "coder/range_coder.h"

void rc_begin_encoding(coder_state& coder, uint8_t first_byte, uint32_t initial_count) {
    coder.low = 0;
    coder.range = rc_top;
    coder.held_byte = first_byte;
    coder.pending = 0;
    coder.out_count = initial_count;
}

uint32_t rc_finish_encoding(coder_state& coder) {
    rc_encoder_shift(coder);
    coder.out_count += 5;
    uint32_t last = coder.low >> 23;
    // The three count bytes continue the code value; pick the last byte so
    // that together they land inside the final interval.
    if ((coder.low & 0x7FFFFFu) >= (coder.out_count >> 1)) {
        // Half the count lines its 24 bits up with the 23 bits below last: for a count of 1000, a
        // remainder of 500 rounds up and 499 does not.
        ++last;
    }
    // A carry raises the held byte by one and turns the pending 0xFF bytes into 0x00.
    if (last > 0xFF) {
        io_put_byte(*coder.io, static_cast<uint8_t>(coder.held_byte + 1));
        for (; coder.pending != 0; --coder.pending) {
            io_put_byte(*coder.io, 0x00);
        }
    } else {
        io_put_byte(*coder.io, coder.held_byte);
        for (; coder.pending != 0; --coder.pending) {
            io_put_byte(*coder.io, 0xFF);
        }
    }
    io_put_byte(*coder.io, static_cast<uint8_t>(last));
    io_put_byte(*coder.io, static_cast<uint8_t>(coder.out_count >> 16));
    io_put_byte(*coder.io, static_cast<uint8_t>(coder.out_count >> 8));
    io_put_byte(*coder.io, static_cast<uint8_t>(coder.out_count));
    return coder.out_count;
}

int rc_begin_decoding(coder_state& coder) {
    int first = io_get_byte(*coder.io);
    if (first == io_eof) {
        return -1;
    }
    int b = io_get_byte(*coder.io);
    coder.input_overrun = b;
    coder.held_byte = static_cast<uint8_t>(b);
    // Only seven bits enter low, matching the range of 128: byte 181 gives 90, and its lowest bit
    // remains in held_byte.
    coder.low = static_cast<uint32_t>(coder.held_byte >> 1);
    coder.range = 128;
    return first;
}

void rc_finish_decoding(coder_state& coder) { rc_decoder_shift(coder); }
