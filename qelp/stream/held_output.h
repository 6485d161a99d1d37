#ifndef QELP_STREAM_HELD_OUTPUT_H
#define QELP_STREAM_HELD_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/byte_io.h"
#include "common/report.h"

// What a worker makes of one block, held until the block's turn comes:
// the bytes it wrote and the message pieces it reported, each as it came.
// The thread that writes the stream hands them on in stream order, so the
// output and the messages are those of a run on one thread.

struct held_bytes {
    uint8_t* data;
    size_t size;
    size_t capacity;
    bool short_of_memory;  // a write found no memory: the bytes are incomplete
};

// An empty record (holding nothing yet).
void held_bytes_init(held_bytes& held);
void held_bytes_release(held_bytes& held);

// io_write_function over a held_bytes record (user): appends.
bool held_bytes_write(void* user, const uint8_t* data, size_t size);

// io_read_function over a held_bytes-like stretch of memory: hands out the
// bytes from `next` to `end` and records whether more was asked for after
// the last, which tells a reader that stopped inside the stretch from one
// that needed what lies beyond it.
struct held_reader {
    const uint8_t* next;
    const uint8_t* end;
    bool asked_past_end;
};
long held_reader_read(void* user, uint8_t* data, size_t size);

// Message pieces, each followed by a zero byte. A piece that found no
// memory marks the record: its messages are incomplete, and the block's
// work must be done again where its messages can go straight out.
struct held_pieces {
    std::string text;
    bool short_of_memory;
};

// Empties the record for the next block.
void held_pieces_clear(held_pieces& pieces);

// report_sink writer over a held_pieces record (user): appends.
void held_pieces_write(void* user, const char* text);

// Hands the next piece of `pieces` at `*cursor` on to `sink` and moves the
// cursor past it; false when none is left.
bool held_pieces_next(const held_pieces& pieces, size_t* cursor, const report_sink& sink);

// Hands on the pieces from `*cursor` up to the first one equal to `stop`,
// which stays next (all of them when stop is null or never met). Returns
// true when `stop` was met.
bool held_pieces_until(const held_pieces& pieces, size_t* cursor, const report_sink& sink, const char* stop);

#endif
