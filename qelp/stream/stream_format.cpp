/*
 * Reads and writes the framing around blocks, and stored blocks whole. A reader calls
 * check_stream_header once, then read_block_header before each block, which also passes over
 * further stream headers; the type byte that follows is left to the caller. Sizes and trailers are
 * 24-bit numbers, high byte first.
 */
#include "stream/stream_format.h"

#include "common/settings.h"

void put_u24(byte_io& io, uint32_t value) {
    io_put_byte(io, static_cast<uint8_t>(value >> 16));
    io_put_byte(io, static_cast<uint8_t>(value >> 8));
    io_put_byte(io, static_cast<uint8_t>(value));
}

// The result lies in 0 to 0xFFFFFF, so -1 is free to mean that the input ended within the three
// bytes. Bytes 01 02 03 give 66051.
int32_t get_u24(byte_io& io) {
    int32_t value = 0;
    for (int i = 0; i < 3; ++i) {
        int byte = io_get_byte(io);
        if (byte == io_eof) {
            return -1;
        }
        value = (value << 8) | byte;
    }
    return value;
}

void write_stream_header(byte_io& io) {
    static const uint8_t header[stream_header_size] = {'Q', 'P', 0x0A, 0x04, format_major, format_minor};
    io_write(io, header, sizeof header);
}

// Empty input, or input that starts with a block's 'B', passes without a header. The 'B' is put
// back for read_block_header to match.
qelp_status check_stream_header(byte_io& io, status_detail* detail) {
    int byte = io_get_byte(io);
    if (byte == io_eof) {
        return qelp_status::ok;
    }
    if (byte == 'B') {
        io_unget_byte(io, byte);
        return qelp_status::ok;
    }
    static const int magic[4] = {'Q', 'P', 0x0A, 0x04};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            byte = io_get_byte(io);
        }
        if (byte != magic[i]) {
            return qelp_status::not_a_stream;
        }
    }
    int major = io_get_byte(io);
    if (major == io_eof || major == 0) {
        return qelp_status::not_a_stream;
    }
    int minor = io_get_byte(io);
    if (minor == io_eof) {
        return qelp_status::not_a_stream;
    }
    if (major > version_major || (major == version_major && minor > version_minor)) {
        detail->major = major;
        detail->minor = minor;
        return qelp_status::newer_version;
    }
    if (major == 1 && minor == 10) {
        return qelp_status::old_alpha_version;
    }
    return qelp_status::ok;
}

// ok with *found false means the input ended between blocks; an end inside a block header gives
// not_a_stream.
qelp_status read_block_header(byte_io& io, uint32_t* n, bool* found, status_detail* detail) {
    *n = 0;
    *found = false;
    int byte = io_get_byte(io);
    // A loop rather than a single test, so that any number of streams
    // without blocks (empty inputs) may stand among the concatenated ones.
    while (byte == 'Q') {
        io_unget_byte(io, byte);
        qelp_status status = check_stream_header(io, detail);
        if (status != qelp_status::ok) {
            return status;
        }
        byte = io_get_byte(io);
    }
    if (byte == io_eof) {
        return qelp_status::ok;
    }
    if (byte != 'B' || io_get_byte(io) != 'H') {
        return qelp_status::not_a_stream;
    }
    int32_t size = get_u24(io);
    if (size < 0 || io_get_byte(io) != 0) {
        return qelp_status::not_a_stream;
    }
    *n = static_cast<uint32_t>(size);
    *found = true;
    return qelp_status::ok;
}

void write_block_header(byte_io& io, uint32_t n) {
    io_put_byte(io, 'B');
    io_put_byte(io, 'H');
    put_u24(io, n);
    io_put_byte(io, 0);
}

void store_block(byte_io& io, uint32_t written, uint32_t n, const uint8_t* buffer) {
    io_put_byte(io, block_type_stored);
    io_write(io, buffer, n);
    // `written` counts the block's bytes before the type byte; the 4 adds that byte and the
    // trailer itself. A 6-byte header and n = 5 give 15.
    put_u24(io, written + n + 4);
}

qelp_status copy_stored_block(byte_io& io, uint32_t consumed, uint32_t n, uint8_t* buffer) {
    // An empty block may come with no buffer at all.
    if (n > 0) {
        if (io_read(io, buffer, n) != n) {
            return qelp_status::read_failed;
        }
        io_write(io, buffer, n);
    }
    int32_t trailer = get_u24(io);
    // `consumed` already includes the type byte, hence 3 and not 4: 7 + 5 + 3 is again 15. The
    // block's bytes have gone to io_write by now, so this failure can follow output.
    if (trailer < 0 || static_cast<uint32_t>(trailer) != consumed + n + 3) {
        return qelp_status::not_a_stream;
    }
    return qelp_status::ok;
}
