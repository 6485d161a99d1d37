#ifndef QELP_STREAM_STREAM_BOUND_H
#define QELP_STREAM_STREAM_BOUND_H

#include <cstdint>

// The most a stream of `input_size` bytes can take, cut into blocks of
// `block_size` bytes and sorted at `order`, whatever the bytes are.
//
// A block of n bytes is stored (n + 10 bytes) when n <= 5 or n <= order,
// else it takes 11 bytes of framing and what the block coder writes: the
// record byte, one byte per 8 bits of code, and at most 6 more when the
// coder ends. Per run the coder spends at most
//   6 bits on the source (a count of at least 1 out of 64),
//   13.33 bits on the byte (the byte tree: a count of at least 1 out of a
//     total of at most 10242; the window and the recent list cost less),
//   10 bits on the length symbol (at least 1 out of 1024),
//   the raw bits of the length (none for lengths up to 4, then 2, 3 and 5,
//     and 5 + floor(log2 length) from 32 on),
// and the rounding of the coder's interval loses less than 0.1 bit per
// symbol of a total below 2^16 and 0.42 bits on the longest raw field. A
// run of one byte is the dearest per byte, about 29.4 bits, so 30 bits per
// byte bound every block. Returns 0 on overflow of 64 bits (which no
// size_t input can reach).
uint64_t stream_bound(uint64_t input_size, uint32_t block_size, uint32_t order);

#endif
