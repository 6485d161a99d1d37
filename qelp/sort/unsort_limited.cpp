#include <cstdlib>
#include <cstring>

#include "cli/fail.h"
#include "sort/sort_work.h"
#include "sort/unsort_groups.h"
#include "sort/unsort.h"
#include "sort/unsort_common.h"
#include "stream/byte_io.h"

// Rows that share their k - 1 nearest context bytes (a group of order
// k - 1) and hold the same byte x have successors that are consecutive rows
// of one group of order k, in ascending position order. The walk visits the
// positions in ascending order, so one counter per (group, byte), starting
// at the successor group's first row and advanced on every visit, gives each
// row its successor. The groups come from bit vectors refined once per
// context byte.

namespace {

constexpr uint32_t row_limit = 8388608;

// Entries carry the row's own byte in their top 8 bits, so that the step
// which lands on a row also reads what it emits: the walk misses the cache
// once per step for the entry, plus once more where a row defers to its
// group's leader (usually a near neighbour, in a line the walk has touched
// recently).
//
// Takes up to `count` steps from row *j, writing into `out`; returns the
// steps taken, fewer only where a damaged block drives a counter past its
// group (then *j is left at the last good row). The caller fills standard
// output a buffer's room at a time, so that a store here cannot alias the
// buffer position.
uint32_t walk(uint8_t* out, uint32_t count, uint32_t* j_inout, uint32_t n, uint32_t* successors) {
    uint32_t j = *j_inout;
    uint32_t entry = successors[j];
    uint32_t i = 0;
    for (; i < count; ++i) {
        // A row's own entry is its counter unless it points at its
        // group's leader, whose entry is the shared one. A branch rather
        // than a select: a select would make every step wait for a second
        // read, and the branch is well predicted where leaders are few or
        // many, and on the rest costs less than that read.
        uint32_t* counter = successors + j;
        uint32_t value = entry;
        if ((entry & unsort_leader_flag) != 0) {
            counter = successors + (entry & unsort_row_mask);
            value = *counter;
        }
        uint32_t next = value & unsort_row_mask;
        // Stop before a counter leaves the table; counters therefore never
        // reach bit 23.
        if (next >= n) {
            break;
        }
        *counter = value + 1;
        j = next;
        entry = successors[j];
        out[i] = static_cast<uint8_t>(entry >> unsort_byte_shift);
    }
    *j_inout = j;
    return i;
}

// Walks all n steps from the index row into `destination`, or into
// standard output when it is null. Returns the row the walk ends at.
uint32_t walk_all(uint8_t* destination, uint32_t n, uint32_t index, uint32_t* successors) {
    uint32_t j = index;
    if (destination != nullptr) {
        if (walk(destination, n, &j, n, successors) != n) {
            fail_error(error_inconsistent);
        }
        return j;
    }
    for (uint32_t done = 0; done < n;) {
        size_t room = 0;
        uint8_t* out = io_output_room(&room);
        uint32_t step = n - done < room ? n - done : static_cast<uint32_t>(room);
        uint32_t taken = walk(out, step, &j, n, successors);
        io_commit_output(taken);  // what was restored before a fault stays written
        if (taken != step) {
            fail_error(error_inconsistent);
        }
        done += step;
    }
    return j;
}

}  // namespace

void unsort_block(const uint8_t* block, uint8_t* destination, uint32_t n, uint32_t index,
                  const uint32_t* counts, uint32_t order) {
    if (n == 0) {
        return;
    }
    if (index >= n || n >= row_limit) {
        fail_error(error_inconsistent);
    }
    // Supplied counts are checked by the order-2 pass, which reads every
    // row anyway.
    uint32_t starts[257];
    if (counts != nullptr) {
        unsort_starts_from_counts(counts, n, starts);
    } else {
        unsort_bucket_starts(block, n, starts);
    }
    unsort_prepare_areas(n);
    uint8_t* first = sort_work.group_bits[0];
    uint8_t* second = sort_work.group_bits[1];

    // Once a refinement splits no group, every later one would give the
    // same groups again, so the remaining context bytes can be skipped.
    uint32_t* successors = sort_work.successors;
    uint32_t groups = order2_groups(first, successors, block, starts, n);
    for (uint32_t m = 2; m + 1 < order; ++m) {
        uint32_t finer = refine_groups(first, second, block, successors, n, groups < n / 64);
        uint8_t* swap = first;
        first = second;
        second = swap;
        if (finer == groups) {
            break;
        }
        groups = finer;
    }

    build_successors(first, successors, block, n);
    uint32_t end = walk_all(destination, n, index, successors);
    if (end != index) {
        fail_error(error_inconsistent);
    }
}
