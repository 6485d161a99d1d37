#ifndef QELP_STREAM_STREAM_FORMAT_H
#define QELP_STREAM_STREAM_FORMAT_H

#include <cstdint>

#include "common/byte_io.h"
#include "common/status.h"

// Framing of a qelp stream. Multi-byte fields are unsigned big-endian.
//
//   stream header  'Q' 'P' 0x0A 0x04 major minor          (6 bytes)
//   block header   'B' 'H' n:24 0x00                      (6 bytes)
//   block type     0 stored, 1 compressed                 (1 byte)
//   stored body    n bytes, then trailer = n + 10 (the whole block length):24
//   compressed     index:24 order:8, then the range coder's output, which
//                  begins with the record byte and ends with the block
//                  length (low 24 bits)
//
// There is no end marker; a stream ends where its last block ends. Streams
// written one after another read as one stream. Every framing error is
// not_a_stream, apart from the two version errors.

constexpr uint8_t block_type_stored = 0;
constexpr uint8_t block_type_compressed = 1;

// Size of the stream header and of a block header.
constexpr uint32_t stream_header_size = 6;
constexpr uint32_t block_header_size = 6;

// Writes a three-byte big-endian number (the low 24 bits of `value`).
void put_u24(byte_io& io, uint32_t value);

// Reads a three-byte big-endian number; -1 when the input ends inside it.
int32_t get_u24(byte_io& io);

// Writes the 6-byte stream header naming format 1.11.
void write_stream_header(byte_io& io);

// Validates a stream header at the current input position. An empty input
// and a stream that starts directly with a block header ('B') are accepted
// without consuming anything. Versions newer than this program (their
// numbers into *detail), version 1.10 and anything malformed return their
// statuses.
qelp_status check_stream_header(byte_io& io, status_detail* detail);

// Reads the next block header, skipping any stream headers in front of it
// (concatenated streams). Stores n in *n and sets *found, or clears *found
// at the end of the stream.
qelp_status read_block_header(byte_io& io, uint32_t* n, bool* found, status_detail* detail);

// Writes 'B' 'H' n:24 0.
void write_block_header(byte_io& io, uint32_t n);

// Writes the body of a stored block: type 0, the n bytes, and the trailer
// `written` + n + 4, where `written` counts the block's bytes already out
// (6 for the header, giving n + 10).
void store_block(byte_io& io, uint32_t written, uint32_t n, const uint8_t* buffer);

// Copies a stored block's n bytes from input to output through `buffer`
// (room for n bytes) and checks its trailer against `consumed` + n + 3,
// where `consumed` counts the block's bytes already read (7 with the type).
// Input that ends inside the bytes is read_failed.
qelp_status copy_stored_block(byte_io& io, uint32_t consumed, uint32_t n, uint8_t* buffer);

#endif
