#ifndef QELP_STREAM_BYTE_IO_H
#define QELP_STREAM_BYTE_IO_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Byte-at-a-time access to standard input and output without a lock per
// byte: the coder and the drivers get and put single bytes through two
// process-wide buffers, refilled and drained with block reads and writes.
//
// Tests and fuzzers redirect either side to memory; the coding code cannot
// tell the difference.

constexpr int io_eof = -1;

struct io_buffers {
    // input
    const uint8_t* in_next;
    const uint8_t* in_end;   // in_next while a pushed-back byte waits
    const uint8_t* in_start;  // first byte of the buffer in_next runs in
    bool in_memory;      // input comes from a caller's buffer, no refill
    bool in_ended;       // the source reported its end (or an error)
    int pushed_back;     // one byte of push-back, or io_eof for none
    const uint8_t* in_saved_end;  // in_end while a pushed-back byte waits
    // output
    uint8_t* out_next;
    uint8_t* out_end;
    std::vector<uint8_t>* out_memory;  // non-null: output is captured here
    bool flushing;
};

extern io_buffers io;

// Back to the standard streams, with empty buffers.
void io_reset();

// Reads from `size` bytes at `data` (which must outlive the reads).
void io_set_input_memory(const uint8_t* data, size_t size);
// Appends all further output to `sink`.
void io_set_output_memory(std::vector<uint8_t>* sink);

void io_flush_output();

int io_refill_byte();            // slow path of io_get_byte
void io_drain_and_put(uint8_t);  // slow path of io_put_byte
void io_push_back(int byte);     // slow path of io_unget_byte

// Next input byte (0..255) or io_eof at the end of input. A pushed-back
// byte empties the buffer window, so the fast path has a single test.
inline int io_get_byte() {
    if (__builtin_expect(io.in_next < io.in_end, 1)) {
        return *io.in_next++;
    }
    return io_refill_byte();
}

// Gives one byte back to the input; the next io_get_byte returns it. The
// byte given back is nearly always the one just read, still in the buffer.
inline void io_unget_byte(int byte) {
    if (io.pushed_back == io_eof && io.in_next > io.in_start && io.in_next[-1] == byte) {
        --io.in_next;
        return;
    }
    io_push_back(byte);
}

inline void io_put_byte(uint8_t byte) {
    if (io.out_next < io.out_end) {
        *io.out_next++ = byte;
        return;
    }
    io_drain_and_put(byte);
}

// Free room of the output buffer, for a producer that writes many bytes in
// a tight loop: a store through this pointer cannot alias io.out_next, so
// the loop keeps its position in a register. Drains the buffer first when it
// is full; never returns a room of zero. Stores past out_next are not output
// until io_commit_output counts them.
inline uint8_t* io_output_room(size_t* room) {
    if (io.out_next == io.out_end) {
        io_flush_output();
    }
    *room = static_cast<size_t>(io.out_end - io.out_next);
    return io.out_next;
}

// Makes the first `count` bytes of the room last handed out part of the
// output (count no more than that room).
inline void io_commit_output(size_t count) { io.out_next += count; }

// Reads up to `size` bytes, stopping early only at the end of input.
// Returns the number read. A read error (not the end of the input) ends the
// process with "Error reading input\n", here and in io_get_byte.
size_t io_read(uint8_t* data, size_t size);

// Writes `size` bytes. A write error ends the process with
// "Error writing output\n" (at the next drain of the buffer).
void io_write(const uint8_t* data, size_t size);

// Hands everything buffered to the output; a write error ends the process
// with "Error writing output\n".
void io_flush_output();

#endif
