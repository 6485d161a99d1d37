#include "stream/block_list.h"

#include <algorithm>
#include <new>
#include <unordered_set>

#include "stream/stream_format.h"

// The walk is a depth-first search backwards over offsets: from an offset
// that ends a piece (a block or a stream header), the piece before it is
// tried as a stream header first (six fixed bytes, rarely there by chance)
// and then as a block. An offset from which no reading reaches the start
// is remembered as dead, so no offset is explored twice.

namespace {

constexpr uint32_t trailer_size = 3;
constexpr uint32_t smallest_stored = block_header_size + 1 + trailer_size;  // n = 0
// Header, type, index, order, record byte, trailer.
constexpr uint32_t smallest_compressed = block_header_size + 1 + 3 + 1 + 1 + trailer_size;

enum class piece_kind : uint8_t { stream_header, block };

struct piece {
    piece_kind kind;
    uint64_t start;
    uint64_t end;
    uint32_t n;
};

struct walker {
    read_at_function read_at;
    void* user;
    bool read_failed;
};

bool read_exactly(walker& walk, uint64_t offset, uint8_t* data, size_t size) {
    long got = walk.read_at(walk.user, offset, data, size);
    if (got < 0 || static_cast<unsigned long>(got) != size) {
        walk.read_failed = true;
        return false;
    }
    return true;
}

uint32_t u24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }

// A stream header the decoder reads on (versions 1.0 to 1.12 but 1.10)
// in the six bytes before `end`.
bool header_before(walker& walk, uint64_t end, piece& found) {
    if (end < stream_header_size) {
        return false;
    }
    uint8_t h[stream_header_size];
    if (!read_exactly(walk, end - stream_header_size, h, sizeof h)) {
        return false;
    }
    if (h[0] != 'Q' || h[1] != 'P' || h[2] != 0x0A || h[3] != 0x04) {
        return false;
    }
    uint8_t major = h[4];
    uint8_t minor = h[5];
    if (major != 1 || minor > 12 || minor == 10) {
        return false;
    }
    found = piece{piece_kind::stream_header, end - stream_header_size, end, 0};
    return true;
}

// A block ending at `end` whose header agrees with its trailer.
bool block_before(walker& walk, uint64_t end, piece& found) {
    if (end < smallest_stored) {
        return false;
    }
    uint8_t t[trailer_size];
    if (!read_exactly(walk, end - trailer_size, t, sizeof t)) {
        return false;
    }
    uint32_t length = u24(t);
    if (length < smallest_stored || length > end) {
        return false;
    }
    uint64_t start = end - length;
    uint8_t h[smallest_compressed - trailer_size];
    size_t want = length >= smallest_compressed ? sizeof h : block_header_size + 1;
    if (!read_exactly(walk, start, h, want)) {
        return false;
    }
    if (h[0] != 'B' || h[1] != 'H' || h[5] != 0) {
        return false;
    }
    uint32_t n = u24(h + 2);
    if (h[6] == block_type_stored) {
        if (uint64_t(n) + smallest_stored != length) {
            return false;
        }
    } else if (h[6] == block_type_compressed) {
        if (length < smallest_compressed || n == 0) {
            return false;
        }
        uint32_t index = u24(h + 7);
        uint8_t order = h[10];
        if (index >= n || order == 1 || order == 2) {
            return false;
        }
    } else {
        return false;
    }
    found = piece{piece_kind::block, start, end, n};
    return true;
}

struct frame {
    uint64_t end;
    int tried;  // 0 nothing yet, 1 the stream header, 2 the block as well
    piece taken;
};

list_result walk_back(walker& walk, uint64_t stream_size, std::vector<piece>& pieces) {
    std::unordered_set<uint64_t> dead;
    std::vector<frame> path;
    path.push_back(frame{stream_size, 0, piece{}});
    while (!path.empty()) {
        frame& top = path.back();
        piece found{};
        bool ok = false;
        if (top.tried == 0) {
            top.tried = 1;
            ok = header_before(walk, top.end, found);
            if (ok && found.start == 0) {
                top.taken = found;
                break;
            }
        } else if (top.tried == 1) {
            top.tried = 2;
            // A block at offset 0 would be a stream without a header.
            ok = block_before(walk, top.end, found) && found.start != 0;
        } else {
            dead.insert(top.end);
            path.pop_back();
            continue;
        }
        if (walk.read_failed) {
            return list_result::read_failed;
        }
        if (ok && dead.count(found.start) == 0) {
            top.taken = found;
            path.push_back(frame{found.start, 0, piece{}});
        }
    }
    if (path.empty()) {
        return list_result::not_listable;
    }
    pieces.clear();
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        pieces.push_back(it->taken);
    }
    return list_result::listed;
}

}  // namespace

list_result list_blocks(read_at_function read_at, void* user, uint64_t stream_size,
                        std::vector<listed_block>& blocks) {
    try {
        blocks.clear();
        if (stream_size == 0) {
            return list_result::listed;
        }
        walker walk{read_at, user, false};
        std::vector<piece> pieces;
        list_result result = walk_back(walk, stream_size, pieces);
        if (result != list_result::listed) {
            return result;
        }
        uint32_t stream = 0;
        bool first = true;
        for (const piece& p : pieces) {
            if (p.kind == piece_kind::stream_header) {
                stream += first ? 0 : 1;
                first = false;
            } else {
                blocks.push_back(listed_block{p.start, p.end - p.start, p.n, stream});
            }
        }
        return list_result::listed;
    } catch (const std::bad_alloc&) {
        blocks.clear();
        return list_result::no_memory;
    }
}
