#ifndef QELP_COMMON_BYTE_IO_H
#define QELP_COMMON_BYTE_IO_H

#include <cstddef>
#include <cstdint>

#include "common/status.h"

// Byte-at-a-time access to a caller's input and output streams: the coder
// and the drivers get and put single bytes through the two buffers of one
// byte_io, refilled and drained through the caller's two functions with
// block reads and writes. Each run owns its byte_io; nothing here is shared.
//
// A failing read or write does not end anything here: the first failure is
// kept in `failure`, the input then reads as ended and the output drops
// what it is given, and the stages above stop at their next check.

constexpr int io_eof = -1;
constexpr size_t io_buffer_size = size_t(1) << 16;

// Fills up to `size` bytes at `data`; returns the number filled, 0 at the
// end of the input, negative for a read error. May return fewer than asked
// before the end.
using io_read_function = long (*)(void* user, uint8_t* data, size_t size);
// Takes all `size` bytes; returns false for a write error.
using io_write_function = bool (*)(void* user, const uint8_t* data, size_t size);

struct byte_io {
    // input
    const uint8_t* in_next;
    const uint8_t* in_end;        // in_next while a pushed-back byte waits
    const uint8_t* in_start;      // first byte of the buffer in_next runs in
    bool in_ended;                // the source reported its end (or an error)
    int pushed_back;              // one byte of push-back, or io_eof for none
    const uint8_t* in_saved_end;  // in_end while a pushed-back byte waits
    // output
    uint8_t* out_next;
    uint8_t* out_end;
    qelp_status failure;  // the first read or write failure, else ok
    io_read_function read;
    void* read_user;
    io_write_function write;
    void* write_user;
    uint8_t in_buffer[io_buffer_size];
    uint8_t out_buffer[io_buffer_size];
};

// Empty buffers over the two streams (either function may be null for a
// run that never uses that side). `io` may be reused for another run.
void io_open(byte_io& io, io_read_function read, void* read_user, io_write_function write,
             void* write_user);

int io_refill_byte(byte_io& io);            // slow path of io_get_byte
void io_drain_and_put(byte_io& io, uint8_t);  // slow path of io_put_byte
void io_push_back(byte_io& io, int byte);     // slow path of io_unget_byte

// Next input byte (0..255) or io_eof at the end of input (or after a read
// error). A pushed-back byte empties the buffer window, so the fast path
// has a single test.
inline int io_get_byte(byte_io& io) {
    if (__builtin_expect(io.in_next < io.in_end, 1)) {
        return *io.in_next++;
    }
    return io_refill_byte(io);
}

// Gives one byte back to the input; the next io_get_byte returns it. The
// byte given back is nearly always the one just read, still in the buffer.
inline void io_unget_byte(byte_io& io, int byte) {
    if (io.pushed_back == io_eof && io.in_next > io.in_start && io.in_next[-1] == byte) {
        --io.in_next;
        return;
    }
    io_push_back(io, byte);
}

inline void io_put_byte(byte_io& io, uint8_t byte) {
    if (io.out_next < io.out_end) {
        *io.out_next++ = byte;
        return;
    }
    io_drain_and_put(io, byte);
}

// Hands everything buffered to the output. After a write failure the
// buffer is emptied without writing.
void io_flush_output(byte_io& io);

// Free room of the output buffer, for a producer that writes many bytes in
// a tight loop: a store through this pointer cannot alias io.out_next, so
// the loop keeps its position in a register. Drains the buffer first when it
// is full; never returns a room of zero. Stores past out_next are not output
// until io_commit_output counts them.
inline uint8_t* io_output_room(byte_io& io, size_t* room) {
    if (io.out_next == io.out_end) {
        io_flush_output(io);
    }
    *room = static_cast<size_t>(io.out_end - io.out_next);
    return io.out_next;
}

// Makes the first `count` bytes of the room last handed out part of the
// output (count no more than that room).
inline void io_commit_output(byte_io& io, size_t count) { io.out_next += count; }

// Reads up to `size` bytes, stopping early only at the end of input (or a
// read error, kept in io.failure). Returns the number read.
size_t io_read(byte_io& io, uint8_t* data, size_t size);

// Writes `size` bytes (a write error is kept in io.failure).
void io_write(byte_io& io, const uint8_t* data, size_t size);

// Writes `size` bytes as that many io_put_byte calls would: the buffer is
// handed on only when full, so the output function sees the same pieces
// as it does for bytes put one at a time.
void io_put_bytes(byte_io& io, const uint8_t* data, size_t size);

// Reads and drops up to `size` bytes; returns how many there were.
size_t io_skip(byte_io& io, size_t size);

// Input bytes read from the source but not yet taken (a pushed-back byte
// included).
size_t io_input_held(const byte_io& io);

#endif
