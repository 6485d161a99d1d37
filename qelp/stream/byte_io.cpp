#include "stream/byte_io.h"

#include <cstdio>
#include <cstring>

#include "cli/fail.h"

namespace {

constexpr size_t buffer_size = 1 << 16;
uint8_t in_buffer[buffer_size];
uint8_t out_buffer[buffer_size];

}  // namespace

io_buffers io = {in_buffer, in_buffer, in_buffer, false, false, io_eof, in_buffer,
                 out_buffer, out_buffer + buffer_size, nullptr, false};

void io_reset() {
    io = io_buffers{in_buffer, in_buffer, in_buffer, false, false, io_eof, in_buffer,
                    out_buffer, out_buffer + buffer_size, nullptr, false};
}

void io_set_input_memory(const uint8_t* data, size_t size) {
    io.in_next = data;
    io.in_end = data + size;
    io.in_start = data;
    io.in_memory = true;
    io.in_ended = false;
    io.pushed_back = io_eof;
    io.in_saved_end = io.in_end;
}

void io_set_output_memory(std::vector<uint8_t>* sink) {
    io_flush_output();
    io.out_memory = sink;
}

// A failing read must not pass for the end of the input: the compressor
// would otherwise end a truncated stream with success.
static void check_read_error() {
    if (std::ferror(stdin)) {
        fail("Error reading input\n");
    }
}

static bool refill() {
    if (io.in_memory || io.in_ended) {
        return false;
    }
    size_t got = std::fread(in_buffer, 1, buffer_size, stdin);
    check_read_error();
    if (got == 0) {
        io.in_ended = true;
        return false;
    }
    io.in_next = in_buffer;
    io.in_end = in_buffer + got;
    io.in_start = in_buffer;
    return true;
}

// Takes the pushed-back byte, if any, and reopens the buffer window.
static int take_pushed_back() {
    int byte = io.pushed_back;
    if (byte != io_eof) {
        io.pushed_back = io_eof;
        io.in_end = io.in_saved_end;
    }
    return byte;
}

void io_push_back(int byte) {
    if (byte == io_eof) {
        take_pushed_back();  // giving back the end drops any byte waiting
        return;
    }
    if (io.pushed_back == io_eof) {
        io.in_saved_end = io.in_end;
        io.in_end = io.in_next;
    }
    io.pushed_back = byte;
}

int io_refill_byte() {
    int pushed = take_pushed_back();
    if (pushed != io_eof) {
        return pushed;
    }
    if (io.in_next < io.in_end) {
        return *io.in_next++;
    }
    if (!refill()) {
        return io_eof;
    }
    return *io.in_next++;
}

size_t io_read(uint8_t* data, size_t size) {
    size_t done = 0;
    if (size > 0 && io.pushed_back != io_eof) {
        data[done++] = static_cast<uint8_t>(take_pushed_back());
    }
    while (done < size) {
        size_t available = static_cast<size_t>(io.in_end - io.in_next);
        if (available == 0) {
            // Large reads go straight into the caller's buffer.
            if (!io.in_memory && !io.in_ended && size - done >= buffer_size) {
                size_t got = std::fread(data + done, 1, size - done, stdin);
                check_read_error();
                done += got;
                if (got == 0) {
                    io.in_ended = true;
                }
                continue;
            }
            if (!refill()) {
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

// Output that cannot be written ends the run at once. The pending walk of
// the last block is dropped rather than finished: finishing it would only
// fill the buffer again, find no room behind a flush that is already failing
// and wait for room for ever.
[[noreturn]] static void output_failed() {
    io.flushing = true;  // do not try again from fail()
    fail_set_finisher(nullptr);
    fail("Error writing output\n");
}

static void write_out(const uint8_t* data, size_t size) {
    if (size == 0) {
        return;
    }
    if (io.out_memory) {
        io.out_memory->insert(io.out_memory->end(), data, data + size);
        return;
    }
    if (std::fwrite(data, 1, size, stdout) != size) {
        output_failed();
    }
}

void io_flush_output() {
    if (io.flushing) {
        return;
    }
    io.flushing = true;
    size_t used = static_cast<size_t>(io.out_next - out_buffer);
    io.out_next = out_buffer;
    write_out(out_buffer, used);
    if (!io.out_memory && std::fflush(stdout) != 0) {
        output_failed();
    }
    io.flushing = false;
}

void io_drain_and_put(uint8_t byte) {
    io_flush_output();
    *io.out_next++ = byte;
}

void io_write(const uint8_t* data, size_t size) {
    size_t room = static_cast<size_t>(io.out_end - io.out_next);
    if (size <= room) {
        std::memcpy(io.out_next, data, size);
        io.out_next += size;
        return;
    }
    io_flush_output();
    if (size < buffer_size) {
        std::memcpy(io.out_next, data, size);
        io.out_next += size;
        return;
    }
    io.flushing = true;
    write_out(data, size);
    io.flushing = false;
}
