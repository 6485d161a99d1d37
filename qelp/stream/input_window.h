#ifndef QELP_STREAM_INPUT_WINDOW_H
#define QELP_STREAM_INPUT_WINDOW_H

#include <cstddef>
#include <cstdint>

#include "common/byte_io.h"

// The input of a parallel decompression, read ahead of the decoder: the
// bytes from a little before the decoder's position to as far as the
// scanner for block boundaries has asked. The run's byte_io reads through
// it (window_read), so every byte is read from the caller once, in order,
// and the decoder meets the end of the input, or its read failure, exactly
// where a run without the window would.
//
// Offsets are counted from the start of the input, in 64 bits.

struct input_window {
    io_read_function read;  // the caller's input
    void* read_user;
    uint8_t* data;          // data[0] is the byte at offset `start`
    uint64_t start;
    size_t size;
    size_t capacity;
    uint64_t cursor;        // the next byte the byte_io gets
    bool ended;             // the input has no bytes beyond the window
    bool failed;            // ... because its read failed
    bool short_of_memory;   // the window could not grow: no more read-ahead
    bool direct;            // no more read-ahead: once the window is used up,
                            // reads go straight to the caller's input
};

void window_open(input_window& window, io_read_function read, void* read_user);
void window_release(input_window& window);

// Offset just past the last byte read.
inline uint64_t window_end(const input_window& window) { return window.start + window.size; }

// Reads more input until at least `ahead` bytes stand beyond the cursor, or
// the input ends (or the window cannot grow). Bytes more than `keep` before
// the cursor may be dropped on the way. Returns false when nothing more
// came.
bool window_fill(input_window& window, size_t ahead, size_t keep);

// io_read_function over a window (user): hands out the bytes at the
// cursor, reading more when it reaches the end of the window. A window
// that cannot grow, or has stopped reading ahead, hands on the caller's
// input directly: memory that runs out never reads as the end of the input.
long window_read(void* user, uint8_t* data, size_t size);

// Ends the read-ahead for the rest of the run: the bytes already read are
// still handed out, nothing before the cursor is kept, and the memory the
// window no longer needs goes back.
void window_stop_reading_ahead(input_window& window);

#endif
