#include "sort/unsort_chains.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Outline: choose start rows (the index row among them) and mark them;
// lanes take start rows from a queue and each runs its chain into pieces of
// a scratch area until the next row is marked; then the segments are copied
// out in walk order, from the index row's segment to the one its end row
// starts, and so on, for n bytes in all.
//
// Each row lies in at most one segment (the one of the nearest mark before
// it on its cycle), so the chains take at most n steps between them, and a
// segment needs at most one piece it does not fill: the area holds n bytes
// plus one piece per segment. A damaged table has several cycles; chains
// started on cycles away from the index row's are wasted work but end all
// the same, at their own start row at the latest.

namespace {

constexpr uint32_t mark = 1u << 22;
constexpr uint32_t row_mask = mark - 1;
constexpr uint32_t byte_shift = 24;

// Enough lanes to cover the latency of a miss to memory with the others
// work; more gained nothing measurable.
constexpr uint32_t lanes = 16;
// Bytes of the scratch area a chain fills before it takes another piece.
constexpr uint32_t piece_bytes = 1024;
// Steps per segment on average: long enough that the lanes seldom switch,
// short enough that the last segments, run by fewer lanes, are a small
// part of the walk.
constexpr uint32_t segment_steps = 4096;

struct segment {
    uint32_t row;          // its start row
    uint32_t first_piece;
    uint32_t length;
    uint32_t end_row;      // the marked row that follows it
};

struct lane {
    uint32_t entry;        // the entry of the row whose byte comes next
    uint32_t segment;
    uint32_t piece;
    uint32_t room;         // bytes left in the piece
    uint8_t* at;
    uint32_t length;
    bool live;
};

struct chain_area {
    uint8_t* pieces;
    uint32_t* links;       // next piece of the same segment
    segment* segments;
    uint32_t piece_count;
};

size_t area_bytes(uint32_t piece_count, uint32_t segment_count) {
    return size_t(piece_count) * piece_bytes + size_t(piece_count) * sizeof(uint32_t) +
           size_t(segment_count) * sizeof(segment);
}

bool take_area(sort_work_areas& work, uint32_t piece_count, uint32_t segment_count, chain_area& area) {
    size_t bytes = area_bytes(piece_count, segment_count);
    if (work.chain_area == nullptr || work.chain_area_bytes < bytes) {
        std::free(work.chain_area);
        work.chain_area_bytes = 0;
        work.chain_area = static_cast<uint8_t*>(sort_allocate(bytes));
        if (work.chain_area == nullptr) {
            return false;
        }
        work.chain_area_bytes = bytes;
    }
    area.pieces = work.chain_area;
    area.links = reinterpret_cast<uint32_t*>(area.pieces + size_t(piece_count) * piece_bytes);
    area.segments = reinterpret_cast<segment*>(area.links + piece_count);
    area.piece_count = piece_count;
    return true;
}

// Start rows spread evenly over the table, the index row among them, in
// ascending order and each once; returns how many.
uint32_t choose_starts(uint32_t n, uint32_t index, uint32_t wanted, segment* segments) {
    uint32_t count = 0;
    bool index_placed = false;
    for (uint32_t k = 0; k < wanted; ++k) {
        uint32_t row = static_cast<uint32_t>(uint64_t(k) * n / wanted);
        if (!index_placed && index <= row) {
            if (index < row) {
                segments[count++].row = index;
            }
            index_placed = true;
        }
        if (count == 0 || segments[count - 1].row != row) {
            segments[count++].row = row;
        }
    }
    if (!index_placed) {
        segments[count++].row = index;
    }
    return count;
}

uint32_t segment_of(const segment* segments, uint32_t count, uint32_t row) {
    const segment* found =
        std::lower_bound(segments, segments + count, row, [](const segment& s, uint32_t r) { return s.row < r; });
    return static_cast<uint32_t>(found - segments);
}

// Runs every segment's chain, `lanes` at a time.
void run_chains(uint32_t* successors, chain_area& area, uint32_t segment_count) {
    segment* segments = area.segments;
    uint32_t next_segment = 0;
    uint32_t next_piece = 0;
    lane state[lanes];
    auto start = [&](lane& l) {
        if (next_segment == segment_count) {
            l.live = false;
            return;
        }
        l.segment = next_segment++;
        l.entry = successors[segments[l.segment].row];
        l.piece = next_piece++;
        segments[l.segment].first_piece = l.piece;
        l.at = area.pieces + size_t(l.piece) * piece_bytes;
        l.room = piece_bytes;
        l.length = 0;
        l.live = true;
    };
    uint32_t live = 0;
    for (lane& l : state) {
        start(l);
        live += l.live ? 1 : 0;
    }
    while (live != 0) {
        for (lane& l : state) {
            if (!l.live) {
                continue;
            }
            uint32_t entry = l.entry;
            *l.at++ = static_cast<uint8_t>(entry >> byte_shift);
            ++l.length;
            uint32_t row = entry & row_mask;
            uint32_t following = successors[row];
            l.entry = following;
            if ((following & mark) != 0) {
                segment& s = segments[l.segment];
                s.length = l.length;
                s.end_row = row;
                area.links[l.piece] = 0;
                start(l);
                live -= l.live ? 0 : 1;
            } else if (--l.room == 0) {
                area.links[l.piece] = next_piece;
                l.piece = next_piece++;
                l.at = area.pieces + size_t(l.piece) * piece_bytes;
                l.room = piece_bytes;
            }
        }
    }
}

// Copies `size` bytes of a segment from its pieces into `to` by way of
// `put`, which returns false to stop.
template <typename Put>
bool copy_segment(const chain_area& area, const segment& s, uint32_t size, Put put) {
    uint32_t piece = s.first_piece;
    while (size != 0) {
        uint32_t take = size < piece_bytes ? size : piece_bytes;
        if (!put(area.pieces + size_t(piece) * piece_bytes, take)) {
            return false;
        }
        size -= take;
        piece = area.links[piece];
    }
    return true;
}

}  // namespace

qelp_status unsort_walk_chains(uint32_t* successors, uint32_t n, uint32_t index, sort_work_areas& work,
                               uint8_t* destination, byte_io* out) {
    if (n == 0) {
        return qelp_status::ok;
    }
    if (n >= unsort_chains_row_limit || index >= n) {
        return qelp_status::inconsistent_block;
    }
    uint32_t wanted = n / segment_steps + lanes;
    wanted = wanted < n ? wanted : n;
    // One more start than wanted: the index row may fall between two.
    uint32_t piece_count = n / piece_bytes + wanted + 1 + 1;
    chain_area area{};
    if (!take_area(work, piece_count, wanted + 1, area)) {
        return qelp_status::work_memory;
    }
    uint32_t segment_count = choose_starts(n, index, wanted, area.segments);
    for (uint32_t k = 0; k < segment_count; ++k) {
        successors[area.segments[k].row] |= mark;
    }
    run_chains(successors, area, segment_count);

    // The segments in walk order; the output's failures are checked as the
    // single walk checks them, before each stretch of room.
    qelp_status failure = qelp_status::ok;
    uint8_t* to = destination;
    auto put = [&](const uint8_t* from, uint32_t size) {
        if (to != nullptr) {
            std::memcpy(to, from, size);
            to += size;
            return true;
        }
        while (size != 0) {
            size_t room = 0;
            uint8_t* at = io_output_room(*out, &room);
            if (out->failure == qelp_status::write_failed) {
                failure = qelp_status::write_failed;
                return false;
            }
            uint32_t take = size < room ? size : static_cast<uint32_t>(room);
            std::memcpy(at, from, take);
            io_commit_output(*out, take);
            from += take;
            size -= take;
        }
        return true;
    };
    uint32_t left = n;
    uint32_t row = index;
    while (left != 0) {
        const segment& s = area.segments[segment_of(area.segments, segment_count, row)];
        uint32_t take = s.length < left ? s.length : left;
        if (!copy_segment(area, s, take, put)) {
            return failure;
        }
        left -= take;
        if (take != s.length) {
            // The n-th step ends inside a segment, on a row that is not the
            // (marked) index row.
            return qelp_status::inconsistent_block;
        }
        row = s.end_row;
    }
    return row == index ? qelp_status::ok : qelp_status::inconsistent_block;
}
