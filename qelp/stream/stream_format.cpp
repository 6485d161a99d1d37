#include "stream/stream_format.h"

#include <cstdio>

#include "cli/build_info.h"
#include "cli/fail.h"
#include "cli/settings.h"
#include "stream/byte_io.h"

const char* const not_a_stream_message =
    "probably not an qelp file; could be qelp version prior to 1.10\n";

[[noreturn]] static void not_a_stream() { fail(not_a_stream_message); }

void put_u24(uint32_t value) {
    io_put_byte(static_cast<uint8_t>(value >> 16));
    io_put_byte(static_cast<uint8_t>(value >> 8));
    io_put_byte(static_cast<uint8_t>(value));
}

int32_t get_u24() {
    int32_t value = 0;
    for (int i = 0; i < 3; ++i) {
        int byte = io_get_byte();
        if (byte == io_eof) {
            return -1;
        }
        value = (value << 8) | byte;
    }
    return value;
}

void write_stream_header() {
    static const uint8_t header[6] = {'Q', 'P', 0x0A, 0x04, format_major, format_minor};
    io_write(header, sizeof header);
}

void check_stream_header() {
    int byte = io_get_byte();
    if (byte == io_eof) {
        return;
    }
    if (byte == 'B') {
        io_unget_byte(byte);
        return;
    }
    static const int magic[4] = {'Q', 'P', 0x0A, 0x04};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            byte = io_get_byte();
        }
        if (byte != magic[i]) {
            not_a_stream();
        }
    }
    int major = io_get_byte();
    if (major == io_eof || major == 0) {
        not_a_stream();
    }
    int minor = io_get_byte();
    if (minor == io_eof) {
        not_a_stream();
    }
    if (major > version_major || (major == version_major && minor > version_minor)) {
        char message[96];
        std::snprintf(message, sizeof message,
                      "This file is qelp version %d.%d, this program is %d.%d.\n Please update\n",
                      major, minor, version_major, version_minor);
        fail(message);
    }
    if (major == 1 && minor == 10) {
        fail("This file is qelp version 1.10ALPHAi"
             ", a decoder for that version is available at " QELP_HOMEPAGE);
    }
}

int read_block_header(uint32_t* n) {
    int byte = io_get_byte();
    // A loop rather than a single test, so that any number of streams
    // without blocks (empty inputs) may stand among the concatenated ones.
    while (byte == 'Q') {
        io_unget_byte(byte);
        check_stream_header();
        byte = io_get_byte();
    }
    if (byte == io_eof) {
        *n = 0;
        return 0;
    }
    if (byte != 'B' || io_get_byte() != 'H') {
        not_a_stream();
    }
    int32_t size = get_u24();
    if (size < 0 || io_get_byte() != 0) {
        not_a_stream();
    }
    *n = static_cast<uint32_t>(size);
    return 6;
}

void write_block_header(uint32_t n) {
    io_put_byte('B');
    io_put_byte('H');
    put_u24(n);
    io_put_byte(0);
}

void store_block(uint32_t written, uint32_t n, const uint8_t* buffer) {
    io_put_byte(block_type_stored);
    io_write(buffer, n);
    put_u24(written + n + 4);
}

void copy_stored_block(uint32_t consumed, uint32_t n, uint8_t* buffer) {
    // An empty block may come with no buffer at all.
    if (n > 0) {
        if (io_read(buffer, n) != n) {
            fail("Error reading input\n");
        }
        io_write(buffer, n);
    }
    int32_t trailer = get_u24();
    if (trailer < 0 || static_cast<uint32_t>(trailer) != consumed + n + 3) {
        not_a_stream();
    }
}
