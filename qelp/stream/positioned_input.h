#ifndef QELP_STREAM_POSITIONED_INPUT_H
#define QELP_STREAM_POSITIONED_INPUT_H

#include <cstdint>
#include <vector>

#include "stream/block_list.h"

// An input that can also be read at any offset (a regular file), from
// where the run's own reading starts. A parallel decompression lists its
// blocks from the end first, and then decodes the real blocks ahead
// instead of guessing where they begin. The run still reads the input in
// order, and a listed block is used only where the loop meets it, so an
// input that changes meanwhile costs speed, never bytes.
struct positioned_input {
    read_at_function read_at;  // offsets from where the run starts reading
    void* user;
    uint64_t size;             // bytes from there to the end
};

// Lists the blocks of `input` into `blocks` through a cache of the
// backward walk's reads. False when the blocks cannot be listed, or when
// they average so few bytes that listing them would cost more than it
// gives (the walk then stops early: its time and memory stay a small
// fraction of the input's size).
bool list_input_blocks(const positioned_input& input, std::vector<listed_block>& blocks);

#endif
