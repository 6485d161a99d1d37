#ifndef QELP_STREAM_BLOCK_PIPELINE_H
#define QELP_STREAM_BLOCK_PIPELINE_H

#include <cstdint>

// The per-block work between the stream framing and the transforms.
//
// Compression: record split and byte deltas (as `settings.record_mode`
// asks), the block sort of `settings.context_order`, then the sorted block as
// runs through the block coder. Decompression mirrors it with the order and
// record byte that the block carries, which overwrite the settings.

// Writes one compressed block body (type byte onward) for the n bytes in
// `buffer`. `written` is the number of the block's bytes already written (6,
// the block header). The buffer must have room for n + context_order + 1
// bytes: the sort and the run scanner use the bytes behind the block. The
// block's bytes are overwritten. Requires context_order < n and n > 5.
void compress_block(uint32_t written, uint32_t n, uint8_t* buffer);

// Reads one compressed block body (after the type byte) and writes its n
// bytes to standard output. `buffer` holds at least n bytes. A damaged block
// ends the process with "input file corrupt" (status 1) or, when the
// inverse finds the block inconsistent, with "Error #6601".
void decompress_block(uint32_t n, uint8_t* buffer);

// Forgets the pending walk that a block which ended the process left behind
// (tests and fuzzers that continue after such an end call it).
void pipeline_release_buffers();

// Completes the output of a block whose last stage decompress_block left
// pending (it is made while the next block is decoded): the driver calls it
// before any other output and at the end of the stream.
void pipeline_finish_output();

#endif
