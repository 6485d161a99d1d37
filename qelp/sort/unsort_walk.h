#ifndef QELP_SORT_UNSORT_WALK_H
#define QELP_SORT_UNSORT_WALK_H

#include <cstdint>

#include "common/always_inline.h"
#include "common/byte_io.h"

// The successor walk of the limited-order inverse, in a header of its own so
// that the run decoder can interleave a pending block's walk with decoding
// the next block: the walk waits on memory at nearly every step, the decoder
// on its arithmetic, and one loop that does both keeps the processor busy
// with the one while the other waits.

constexpr uint32_t unsort_leader_flag = 0x800000;
constexpr uint32_t unsort_row_mask = 0x7FFFFF;
constexpr uint32_t unsort_byte_shift = 24;  // entries carry their row's byte above bit 23

// The counter a step from row j advances, and its value: a row's own entry
// is its counter unless it points at its group's leader, whose entry is the
// shared one. A branch rather than a select: a select would make every step
// wait for a second read, and the branch is well predicted where leaders
// are few or many, and on the rest costs less than that read.
struct unsort_counter {
    uint32_t* at;
    uint32_t value;
};
QELP_ALWAYS_INLINE unsort_counter unsort_counter_of(uint32_t* successors, uint32_t j, uint32_t entry) {
    unsort_counter counter{successors + j, entry};
    if ((entry & unsort_leader_flag) != 0) {
        counter.at = successors + (entry & unsort_row_mask);
        counter.value = *counter.at;
    }
    return counter;
}

// Entries carry the row's own byte in their top 8 bits, so that the step
// which lands on a row also reads what it emits: the walk misses the cache
// once per step for the entry, plus once more where a row defers to its
// group's leader (usually a near neighbour, in a line the walk has touched
// recently).
//
// Takes up to `count` steps from row *row, writing into `out`; returns the
// steps taken, fewer only where a damaged block drives a counter past its
// group (then *row is left at the last good row).
inline uint32_t unsort_walk(uint8_t* out, uint32_t count, uint32_t* row, uint32_t n,
                            uint32_t* successors) {
    uint32_t j = *row;
    uint32_t entry = successors[j];
    uint32_t i = 0;
    for (; i < count; ++i) {
        unsort_counter counter = unsort_counter_of(successors, j, entry);
        uint32_t next = counter.value & unsort_row_mask;
        // Stop before a counter leaves the table; counters therefore never
        // reach bit 23.
        if (next >= n) {
            break;
        }
        *counter.at = counter.value + 1;
        j = next;
        entry = successors[j];
        out[i] = static_cast<uint8_t>(entry >> unsort_byte_shift);
    }
    *row = j;
    return i;
}

// One walk's state inside unsort_walk_pair.
struct unsort_chain {
    uint8_t* out;
    uint32_t* successors;
    uint32_t n;
    uint32_t row;
};

// Steps two walks over two tables at once, `count` steps each: each step is
// a load that misses the cache, and two chains that do not depend on each
// other keep two misses outstanding where one walk waits for every one.
// Stops before the first step at which either walk would meet damage, with
// neither walk past it, so that each can go on alone and find it itself.
// Returns the steps taken by both.
inline uint32_t unsort_walk_pair(unsort_chain& a, unsort_chain& b, uint32_t count) {
    uint32_t ja = a.row;
    uint32_t jb = b.row;
    uint32_t* const ta = a.successors;
    uint32_t* const tb = b.successors;
    uint32_t entry_a = ta[ja];
    uint32_t entry_b = tb[jb];
    uint32_t i = 0;
    for (; i < count; ++i) {
        unsort_counter counter_a = unsort_counter_of(ta, ja, entry_a);
        unsort_counter counter_b = unsort_counter_of(tb, jb, entry_b);
        uint32_t next_a = counter_a.value & unsort_row_mask;
        uint32_t next_b = counter_b.value & unsort_row_mask;
        if ((next_a >= a.n) | (next_b >= b.n)) {
            break;
        }
        *counter_a.at = counter_a.value + 1;
        *counter_b.at = counter_b.value + 1;
        ja = next_a;
        jb = next_b;
        entry_a = ta[ja];
        entry_b = tb[jb];
        a.out[i] = static_cast<uint8_t>(entry_a >> unsort_byte_shift);
        b.out[i] = static_cast<uint8_t>(entry_b >> unsort_byte_shift);
    }
    a.row = ja;
    b.row = jb;
    a.out += i;
    b.out += i;
    return i;
}

// A block whose successor table is built and whose walk to the output is
// still (partly) to be made. The run that decodes blocks owns one; the run
// decoder makes steps of it between the next block's runs.
struct unsort_pending_walk {
    bool active;
    bool damaged;         // a step met damage: the walk is over, the block inconsistent
    uint32_t* successors;
    uint32_t n;
    uint32_t index;       // the row the walk starts at and must end at
    uint32_t row;         // the current row
    uint32_t left;        // steps still to make
    // Steps made ahead of the output, beside another walk, into the block's
    // own buffer: written before anything else of the walk.
    const uint8_t* staged;
    uint32_t staged_size;
};

// Writes the walk's staged steps, if any, to `out`; a walk no longer
// pending has none.
inline void unsort_put_staged(unsort_pending_walk& walk, byte_io& out) {
    if (walk.active && walk.staged_size != 0) {
        io_put_bytes(out, walk.staged, walk.staged_size);
        walk.staged_size = 0;
    }
}

#endif
