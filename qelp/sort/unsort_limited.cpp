#include <cstdlib>
#include <cstring>

#include "cli/fail.h"
#include "sort/sort_work.h"
#include "sort/unsort.h"
#include "sort/unsort_common.h"
#include "sort/unsort_walk.h"
#include "stream/byte_io.h"

// Rows that share their k - 1 nearest context bytes (a group of order
// k - 1) and hold the same byte x have successors that are consecutive rows
// of one group of order k, in ascending position order. The walk visits the
// positions in ascending order, so one counter per (group, byte), starting
// at the successor group's first row and advanced on every visit, gives each
// row its successor. The groups come from bit vectors refined once per
// context byte.

namespace {

constexpr uint32_t leader_flag = unsort_leader_flag;
constexpr uint32_t row_limit = 8388608;
constexpr uint32_t byte_shift = unsort_byte_shift;

inline bool test_bit(const uint8_t* bits, uint32_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }
inline void set_bit(uint8_t* bits, uint32_t i) { bits[i >> 3] |= uint8_t(1u << (i & 7)); }

// Room for rows 0 .. n, row n being the spare that an empty last bucket
// marks, in whole 64-bit words so that the passes can read 64 rows at once.
inline size_t group_bytes(uint32_t n) { return (size_t(n) / 64 + 1) * 8; }

// Rows 64 w .. 64 w + 63 of a bit vector, row 64 w in bit 0.
inline uint64_t bit_word(const uint8_t* bits, uint32_t w) {
    const uint8_t* p = bits + size_t(w) * 8;
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i) {
        word = (word << 8) | p[i];
    }
    return word;
}

// Without a processor-specific build the compiler's popcount is a library
// call per word; this stays inline on every x86.
inline uint32_t count_bits(uint64_t word) {
    word = word - ((word >> 1) & 0x5555555555555555ull);
    word = (word & 0x3333333333333333ull) + ((word >> 2) & 0x3333333333333333ull);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<uint32_t>((word * 0x0101010101010101ull) >> 56);
}

// The two group bit vectors live in a tail behind the successor table's n
// entries, so that one allocation serves the whole inverse.
inline size_t tail_entries(uint32_t n) { return (2 * group_bytes(n) + sizeof(uint32_t) - 1) / sizeof(uint32_t); }

void prepare_areas(uint32_t n) {
    if (sort_work.successors == nullptr || sort_work.inverse_capacity < n) {
        sort_release_large(sort_work.successors, unsort_table_bytes(sort_work.inverse_capacity));
        sort_work.successors = nullptr;
        sort_work.inverse_capacity = 0;
        sort_work.successors = static_cast<uint32_t*>(sort_allocate_large(unsort_table_bytes(n)));
        sort_work.inverse_capacity = n;
    }
    sort_work.group_bits[0] = reinterpret_cast<uint8_t*>(sort_work.successors + n);
    sort_work.group_bits[1] = sort_work.group_bits[0] + group_bytes(n);
    std::memset(sort_work.group_bits[0], 0, 2 * group_bytes(n));
}

// Groups of order 2: the rows of bucket b, in order, send their successors
// into the groups (c, b) of every bucket c; after each source bucket the
// next-row counters stand at the starts of the groups (c, b + 1).
// Returns the number of non-empty groups.
uint32_t order2_groups(uint8_t* bits, const uint8_t* block, const uint32_t* starts, uint32_t n) {
    uint32_t next[256];
    for (uint32_t c = 0; c < 256; ++c) {
        next[c] = starts[c];
        set_bit(bits, starts[c]);
    }
    for (uint32_t b = 0; b < 255; ++b) {
        for (uint32_t r = starts[b]; r < starts[b + 1]; ++r) {
            ++next[block[r]];
        }
        for (uint32_t c = 0; c < 256; ++c) {
            set_bit(bits, next[c]);
        }
    }
    uint32_t groups = 0;
    for (uint32_t w = 0; w < group_bytes(n) / 8; ++w) {
        groups += count_bits(bit_word(bits, w));
    }
    return groups - (test_bit(bits, n) ? 1 : 0);
}

// Walks all n steps from the index row into `destination`, or into
// standard output when it is null. Returns the row the walk ends at.
uint32_t walk_all(uint8_t* destination, uint32_t n, uint32_t index, uint32_t* successors) {
    uint32_t j = index;
    if (destination != nullptr) {
        if (unsort_walk(destination, n, &j, n, successors) != n) {
            fail_error(error_inconsistent);
        }
        return j;
    }
    for (uint32_t done = 0; done < n;) {
        size_t room = 0;
        uint8_t* out = io_output_room(&room);
        uint32_t step = n - done < room ? n - done : static_cast<uint32_t>(room);
        uint32_t taken = unsort_walk(out, step, &j, n, successors);
        io_commit_output(taken);  // what was restored before a fault stays written
        if (taken != step) {
            fail_error(error_inconsistent);
        }
        done += step;
    }
    return j;
}

// Refines the groups of order m marked in `from` into groups of order m + 1
// by adding their first rows to `to`, which already marks only starts of
// groups of order m + 1 or coarser. Returns the number of groups of order
// m + 1.
uint32_t refine_groups(const uint8_t* from, uint8_t* to, const uint8_t* block, const uint32_t* starts,
                       uint32_t n) {
    uint32_t next[256];
    uint32_t last[256];
    for (uint32_t c = 0; c < 256; ++c) {
        next[c] = starts[c];
        last[c] = UINT32_MAX;
    }
    // Branch-free: on data with many small groups the tests below would be
    // mispredicted about every other row.
    uint32_t group = 0;
    uint32_t groups = 0;
    for (uint32_t first = 0; first < n; first += 64) {
        uint64_t starts_here = bit_word(from, first >> 6);
        const uint32_t end = n - first < 64 ? n : first + 64;
        for (uint32_t r = first; r < end; ++r, starts_here >>= 1) {
            group = (starts_here & 1) ? r : group;
            uint32_t x = block[r];
            uint32_t target = next[x]++;
            uint32_t starts_group = last[x] != group;
            last[x] = group;
            to[target >> 3] |= uint8_t(starts_group << (target & 7));
            groups += starts_group;
        }
    }
    return groups;
}

// For the groups marked in `bits`: the first row of a group holding byte x
// gets the first row of its successor group (a row number); every later row
// of the group holding x gets that first row's number with bit 23 set.
// Bits 24 .. 31 of every entry hold the row's byte x.
void build_successors(const uint8_t* bits, uint32_t* successors, const uint8_t* block,
                      const uint32_t* starts, uint32_t n) {
    uint32_t next[256];
    uint32_t leader[256];  // first row of the current group holding x, plus 1
    uint64_t starts_here = 0;
    for (uint32_t c = 0; c < 256; ++c) {
        next[c] = starts[c];
        leader[c] = 0;
    }
    uint32_t group = 0;
    for (uint32_t r = 0; r < n; ++r) {
        if ((r & 63) == 0) {
            starts_here = bit_word(bits, r >> 6);
        }
        group = (starts_here & 1) ? r : group;
        starts_here >>= 1;
        uint32_t x = block[r];
        if (leader[x] <= group) {
            successors[r] = next[x] | (x << byte_shift);
            leader[x] = r + 1;
        } else {
            successors[r] = (leader[x] - 1) | leader_flag | (x << byte_shift);
        }
        ++next[x];
    }
}

}  // namespace

size_t unsort_table_bytes(uint32_t rows) { return (size_t(rows) + tail_entries(rows)) * sizeof(uint32_t); }

unsort_pending_walk unsort_pending = {};

namespace {

// Everything of the inverse before its walk: checks, groups and the
// successor table. Returns the table.
uint32_t* prepare_successors(const uint8_t* block, uint32_t n, uint32_t index, const uint32_t* counts,
                             uint32_t order) {
    if (index >= n || n >= row_limit) {
        fail_error(error_inconsistent);
    }
    uint32_t starts[257];
    unsort_bucket_starts(block, n, counts, starts);
    prepare_areas(n);
    uint8_t* first = sort_work.group_bits[0];
    uint8_t* second = sort_work.group_bits[1];

    // Once a refinement splits no group, every later one would give the
    // same groups again, so the remaining context bytes can be skipped.
    uint32_t groups = order2_groups(first, block, starts, n);
    for (uint32_t m = 2; m + 1 < order; ++m) {
        uint32_t finer = refine_groups(first, second, block, starts, n);
        uint8_t* swap = first;
        first = second;
        second = swap;
        if (finer == groups) {
            break;
        }
        groups = finer;
    }

    uint32_t* successors = sort_work.successors;
    build_successors(first, successors, block, starts, n);
    return successors;
}

}  // namespace

void unsort_block(const uint8_t* block, uint8_t* destination, uint32_t n, uint32_t index,
                  const uint32_t* counts, uint32_t order) {
    if (n == 0) {
        return;
    }
    uint32_t* successors = prepare_successors(block, n, index, counts, order);
    uint32_t end = walk_all(destination, n, index, successors);
    if (end != index) {
        fail_error(error_inconsistent);
    }
}

void unsort_block_deferred(const uint8_t* block, uint32_t n, uint32_t index, const uint32_t* counts,
                           uint32_t order) {
    unsort_finish_pending();
    if (n == 0) {
        return;
    }
    uint32_t* successors = prepare_successors(block, n, index, counts, order);
    unsort_pending = unsort_pending_walk{true, successors, n, index, index, n};
}

void unsort_finish_pending() {
    if (!unsort_pending.active) {
        return;
    }
    // Cleared first: a failure below ends the process, and the failure path
    // finishes pending output before it reports.
    unsort_pending_walk walk = unsort_pending;
    unsort_pending.active = false;
    while (walk.left != 0) {
        size_t room = 0;
        uint8_t* out = io_output_room(&room);
        uint32_t step = walk.left < room ? walk.left : static_cast<uint32_t>(room);
        uint32_t taken = unsort_walk(out, step, &walk.row, walk.n, walk.successors);
        io_commit_output(taken);
        if (taken != step) {
            fail_error(error_inconsistent);
        }
        walk.left -= step;
    }
    if (walk.row != walk.index) {
        fail_error(error_inconsistent);
    }
}

void unsort_drop_pending() { unsort_pending.active = false; }

void unsort_fail_pending() {
    unsort_pending.active = false;
    fail_error(error_inconsistent);
}
