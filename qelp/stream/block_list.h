#ifndef QELP_STREAM_BLOCK_LIST_H
#define QELP_STREAM_BLOCK_LIST_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Lists the blocks of a seekable stream from its end, without decoding.
//
// Every block ends with the low 24 bits of its own length (header through
// trailer), and blocks are far shorter than 2^24 bytes. So from the end of
// the stream each trailer names where its block began; the 6 bytes there
// must be a block header whose n agrees with the block (a stored block is
// n + 10 bytes long; a compressed one carries an index below n and an
// order of 0 or 3 to 255), and the bytes before it must in turn end
// another block or be a stream header (several streams written one after
// another). The walk succeeds when it arrives at offset 0 through a stream
// header. A stream header may also be mistaken for the end of a block (its
// last three bytes read as a length) or the reverse: both readings are
// followed, each offset once, so the walk takes linear time.
//
// A headerless stream, a cut or damaged one, or a stream header of a
// version this library does not read breaks the chain and is refused: the
// caller then reads the stream in order, which reports the failure.
//
// Offsets are 64-bit; the caller's input is reached through read_at alone.

// Reads exactly `size` bytes at `offset`; returns the number read (anything
// other than `size` is a failed read).
using read_at_function = long (*)(void* user, uint64_t offset, uint8_t* data, size_t size);

struct listed_block {
    uint64_t offset;             // the block's 'B'
    uint64_t compressed_size;    // header through trailer
    uint32_t decompressed_size;  // n of its header
    uint32_t stream_index;       // counting every stream header from 0
};

enum class list_result : uint8_t { listed, not_listable, read_failed, no_memory };

// Lists the blocks of the `stream_size` bytes in stream order into
// `blocks` (cleared first). An empty input is an empty list, as it is an
// empty stream to the decoder.
list_result list_blocks(read_at_function read_at, void* user, uint64_t stream_size,
                        std::vector<listed_block>& blocks);

#endif
