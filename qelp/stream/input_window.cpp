#include "stream/input_window.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t read_piece = size_t(1) << 20;

// Makes room for `more` bytes behind the last. Only when the buffer is
// full are the bytes from `keep` before the cursor on moved to its front,
// and it grows so that a quarter as many bytes again as it then holds fit
// in before it is full next time: the window lies megabytes ahead of the
// cursor on many threads, and moving all of them at every read would copy
// each byte dozens of times; this way no byte moves more than about four.
bool make_room(input_window& window, size_t more, size_t keep) {
    if (window.size + more <= window.capacity) {
        return true;
    }
    uint64_t from = window.cursor > keep ? window.cursor - keep : 0;
    if (from > window.start) {
        size_t drop = static_cast<size_t>(from - window.start);
        std::memmove(window.data, window.data + drop, window.size - drop);
        window.size -= drop;
        window.start = from;
    }
    const size_t needed = window.size + more + window.size / 4;
    if (needed <= window.capacity) {
        return true;
    }
    size_t capacity = window.capacity + window.capacity / 2;
    if (capacity < needed) {
        capacity = needed;
    }
    if (capacity < read_piece) {
        capacity = read_piece;
    }
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(window.data, capacity));
    if (grown == nullptr) {
        if (window.size + more <= window.capacity) {
            return true;  // the move alone made room
        }
        window.short_of_memory = true;
        return false;
    }
    window.data = grown;
    window.capacity = capacity;
    return true;
}

// One read of the caller's input into the window; false at its end.
bool read_more(input_window& window, size_t keep) {
    if (window.ended || !make_room(window, read_piece, keep)) {
        return false;
    }
    long got = window.read(window.read_user, window.data + window.size, read_piece);
    // End and failure both set `ended`, so the source is not read again; `failed` tells them apart
    // later.
    if (got <= 0) {
        window.ended = true;
        window.failed = got < 0;
        return false;
    }
    window.size += static_cast<size_t>(got);
    return true;
}

}  // namespace

void window_open(input_window& window, io_read_function read, void* read_user) {
    window = input_window{read, read_user, nullptr, 0, 0, 0, 0, false, false, false, false};
}

void window_release(input_window& window) {
    std::free(window.data);
    window.data = nullptr;
    window.size = 0;
    window.capacity = 0;
}

bool window_fill(input_window& window, size_t ahead, size_t keep) {
    bool grew = false;
    while (window_end(window) - window.cursor < ahead && !window.short_of_memory && !window.direct) {
        if (!read_more(window, keep)) {
            break;
        }
        grew = true;
    }
    return grew;
}

long window_read(void* user, uint8_t* data, size_t size) {
    input_window& window = *static_cast<input_window*>(user);
    if (window.cursor == window_end(window) && !window.direct && !window.short_of_memory) {
        read_more(window, 16);
    }
    if (window.cursor == window_end(window)) {
        if (window.ended) {
            return window.failed ? -1 : 0;
        }
        // Only the decoder's own needs make the window grow here: a window
        // that could not grow hands on the caller's input directly.
        long got = window.read(window.read_user, data, size);
        if (got <= 0) {
            window.ended = true;
            window.failed = got < 0;
        } else {
            window.cursor += static_cast<uint64_t>(got);
            window.start = window.cursor;
            window.size = 0;
        }
        return got;
    }
    size_t left = static_cast<size_t>(window_end(window) - window.cursor);
    size_t take = size < left ? size : left;
    std::memcpy(data, window.data + (window.cursor - window.start), take);
    window.cursor += take;
    return static_cast<long>(take);
}

void window_stop_reading_ahead(input_window& window) {
    window.direct = true;
    size_t drop = static_cast<size_t>(window.cursor - window.start);
    if (drop != 0) {
        std::memmove(window.data, window.data + drop, window.size - drop);
        window.size -= drop;
        window.start = window.cursor;
    }
    if (window.size == 0) {
        std::free(window.data);
        window.data = nullptr;
        window.capacity = 0;
    } else if (window.size < window.capacity) {
        uint8_t* shrunk = static_cast<uint8_t*>(std::realloc(window.data, window.size));
        if (shrunk != nullptr) {
            window.data = shrunk;
            window.capacity = window.size;
        }
    }
}
