/*
 * Collects a block's output bytes and message pieces in memory and later hands the pieces on
 * through a cursor the caller keeps, starting at 0. Running out of memory while collecting sets a
 * flag in the record instead of throwing.
 */
#include "stream/held_output.h"

#include <cstdlib>
#include <cstring>
#include <new>

void held_bytes_init(held_bytes& held) { held = held_bytes{nullptr, 0, 0, false}; }

void held_bytes_release(held_bytes& held) {
    std::free(held.data);
    // The reset leaves a null pointer, so a second release does nothing and the record can be
    // written to again.
    held_bytes_init(held);
}

bool held_bytes_write(void* user, const uint8_t* data, size_t size) {
    held_bytes& held = *static_cast<held_bytes*>(user);
    if (held.size + size > held.capacity) {
        size_t capacity = held.capacity < 65536 ? 65536 : held.capacity;
        // Doubling from 64 KiB: 60000 bytes held plus 100000 more need 160000, so 65536 becomes
        // 131072, then 262144.
        while (capacity < held.size + size) {
            capacity *= 2;
        }
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(held.data, capacity));
        // A failed realloc leaves the old block valid, so the bytes so far stay owned by the
        // record.
        if (grown == nullptr) {
            held.short_of_memory = true;
            return false;
        }
        held.data = grown;
        held.capacity = capacity;
    }
    std::memcpy(held.data + held.size, data, size);
    held.size += size;
    return true;
}

long held_reader_read(void* user, uint8_t* data, size_t size) {
    held_reader& reader = *static_cast<held_reader*>(user);
    size_t left = static_cast<size_t>(reader.end - reader.next);
    // A read that takes exactly the last bytes leaves the flag alone; only the next one sets it.
    if (left == 0) {
        reader.asked_past_end = true;
        return 0;
    }
    size_t take = size < left ? size : left;
    std::memcpy(data, reader.next, take);
    reader.next += take;
    return static_cast<long>(take);
}

void held_pieces_clear(held_pieces& pieces) {
    pieces.text.clear();
    pieces.short_of_memory = false;
}

void held_pieces_write(void* user, const char* text) {
    held_pieces& pieces = *static_cast<held_pieces*>(user);
    try {
        pieces.text.append(text);
        pieces.text.push_back('\0');
    } catch (const std::bad_alloc&) {
        pieces.short_of_memory = true;
    }
}

bool held_pieces_next(const held_pieces& pieces, size_t* cursor, const report_sink& sink) {
    const std::string& text = pieces.text;
    // If memory ran out before a piece's zero byte, the string's own terminator ends it and the
    // cursor lands one past the size, hence >=.
    if (*cursor >= text.size()) {
        return false;
    }
    const char* piece = text.c_str() + *cursor;
    *cursor += std::strlen(piece) + 1;
    if (sink.write != nullptr) {
        sink.write(sink.user, piece);
    }
    return true;
}

bool held_pieces_until(const held_pieces& pieces, size_t* cursor, const report_sink& sink, const char* stop) {
    const std::string& text = pieces.text;
    while (*cursor < text.size()) {
        const char* piece = text.c_str() + *cursor;
        if (stop != nullptr && std::strcmp(piece, stop) == 0) {
            return true;
        }
        held_pieces_next(pieces, cursor, sink);
    }
    return false;
}
