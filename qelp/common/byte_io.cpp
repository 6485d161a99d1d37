/*
 * Moves bytes between the caller's two functions and the buffers of one byte_io. Input comes from
 * the window between in_next and in_end; once that is empty, a pushed-back byte goes first, then a
 * refill. Output gathers in out_buffer and leaves in order through write_out, when room runs out
 * or on a flush. Errors stay in io.failure, so a caller must look there to tell a failed read from
 * the end of input, and must flush before judging the output complete.
 */
#include "common/byte_io.h"

#include <cstring>

void io_open(byte_io& io, io_read_function read, void* read_user, io_write_function write,
             void* write_user) {
    io.in_next = io.in_buffer;
    io.in_end = io.in_buffer;
    io.in_start = io.in_buffer;
    // Without a read function the input counts as ended from the start, so the null pointer is
    // never called.
    io.in_ended = read == nullptr;
    io.pushed_back = io_eof;
    io.in_saved_end = io.in_buffer;
    io.out_next = io.out_buffer;
    io.out_end = io.out_buffer + io_buffer_size;
    io.failure = qelp_status::ok;
    io.read = read;
    io.read_user = read_user;
    io.write = write;
    io.write_user = write_user;
}

namespace {

// A failing read must not pass for the end of the input alone: the
// compressor would otherwise end a truncated stream with success. It is
// kept, and the input ends.
size_t read_some(byte_io& io, uint8_t* data, size_t size) {
    long got = io.read(io.read_user, data, size);
    if (got < 0) {
        if (io.failure == qelp_status::ok) {
            io.failure = qelp_status::read_failed;
        }
        io.in_ended = true;
        return 0;
    }
    if (got == 0) {
        io.in_ended = true;
    }
    return static_cast<size_t>(got);
}

// Overwrites the buffer from its start, so it may run only when the window is used up and no byte
// waits. A read that brings nothing sets in_ended, which ends the loop.
bool refill(byte_io& io) {
    while (!io.in_ended) {
        size_t got = read_some(io, io.in_buffer, io_buffer_size);
        if (got != 0) {
            io.in_next = io.in_buffer;
            io.in_end = io.in_buffer + got;
            io.in_start = io.in_buffer;
            return true;
        }
    }
    return false;
}

// Takes the pushed-back byte, if any, and reopens the buffer window.
int take_pushed_back(byte_io& io) {
    int byte = io.pushed_back;
    if (byte != io_eof) {
        io.pushed_back = io_eof;
        io.in_end = io.in_saved_end;
    }
    return byte;
}

void write_out(byte_io& io, const uint8_t* data, size_t size) {
    if (size == 0 || io.failure == qelp_status::write_failed) {
        return;
    }
    if (!io.write(io.write_user, data, size)) {
        io.failure = qelp_status::write_failed;
    }
}

}  // namespace

void io_push_back(byte_io& io, int byte) {
    if (byte == io_eof) {
        take_pushed_back(io);  // giving back the end drops any byte waiting
        return;
    }
    // While a byte already waits, in_end is closed and in_saved_end holds the real end; saving
    // again would lose the unread rest. The new byte then replaces the waiting one.
    if (io.pushed_back == io_eof) {
        io.in_saved_end = io.in_end;
        io.in_end = io.in_next;
    }
    io.pushed_back = byte;
}

int io_refill_byte(byte_io& io) {
    int pushed = take_pushed_back(io);
    if (pushed != io_eof) {
        return pushed;
    }
    if (io.in_next < io.in_end) {
        return *io.in_next++;
    }
    if (!refill(io)) {
        return io_eof;
    }
    return *io.in_next++;
}

size_t io_read(byte_io& io, uint8_t* data, size_t size) {
    size_t done = 0;
    // Taking the waiting byte also reopens the window, which the count of available bytes below
    // depends on.
    if (size > 0 && io.pushed_back != io_eof) {
        data[done++] = static_cast<uint8_t>(take_pushed_back(io));
    }
    while (done < size) {
        size_t available = static_cast<size_t>(io.in_end - io.in_next);
        if (available == 0) {
            // Large reads go straight into the caller's buffer.
            if (!io.in_ended && size - done >= io_buffer_size) {
                // With 10000 bytes buffered and 100000 asked for, the first pass copies 10000 and
                // this asks for the other 90000; if 70000 come, the last 20000 go through refill.
                done += read_some(io, data + done, size - done);
                continue;
            }
            if (!refill(io)) {
                break;
            }
            continue;
        }
        size_t take = available < size - done ? available : size - done;
        std::memcpy(data + done, io.in_next, take);
        io.in_next += take;
        done += take;
    }
    return done;
}

void io_flush_output(byte_io& io) {
    size_t used = static_cast<size_t>(io.out_next - io.out_buffer);
    io.out_next = io.out_buffer;
    write_out(io, io.out_buffer, used);
}

void io_drain_and_put(byte_io& io, uint8_t byte) {
    io_flush_output(io);
    *io.out_next++ = byte;
}

void io_write(byte_io& io, const uint8_t* data, size_t size) {
    size_t room = static_cast<size_t>(io.out_end - io.out_next);
    if (size <= room) {
        std::memcpy(io.out_next, data, size);
        io.out_next += size;
        return;
    }
    // Buffered bytes are older and must leave first. With 100 bytes of room, a piece of 300 is
    // then buffered whole, where io_put_bytes would split it into 100 and 200.
    io_flush_output(io);
    if (size < io_buffer_size) {
        std::memcpy(io.out_next, data, size);
        io.out_next += size;
        return;
    }
    write_out(io, data, size);
}

void io_put_bytes(byte_io& io, const uint8_t* data, size_t size) {
    while (size != 0) {
        if (io.out_next == io.out_end) {
            io_flush_output(io);
        }
        size_t room = static_cast<size_t>(io.out_end - io.out_next);
        size_t take = room < size ? room : size;
        std::memcpy(io.out_next, data, take);
        io.out_next += take;
        data += take;
        size -= take;
    }
}

size_t io_skip(byte_io& io, size_t size) {
    uint8_t scratch[4096];
    size_t done = 0;
    while (done < size) {
        size_t want = size - done < sizeof scratch ? size - done : sizeof scratch;
        size_t got = io_read(io, scratch, want);
        done += got;
        if (got != want) {
            break;
        }
    }
    return done;
}

size_t io_input_held(const byte_io& io) {
    // The closed window would count as empty here, so the saved end is used; the 1 is the
    // pushed-back byte.
    if (io.pushed_back != io_eof) {
        return static_cast<size_t>(io.in_saved_end - io.in_next) + 1;
    }
    return static_cast<size_t>(io.in_end - io.in_next);
}
