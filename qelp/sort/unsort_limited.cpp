#include <cstdlib>
#include <cstring>

#include "cli/fail.h"
#include "sort/sort_work.h"
#include "sort/unsort_groups.h"
#include "sort/unsort.h"
#include "sort/unsort_common.h"
#include "sort/unsort_walk.h"
#include "stream/byte_io.h"

// Rows that share their k - 1 nearest context bytes (a group of order
// k - 1) and hold the same byte x have successors that are consecutive rows
// of one group of order k, in ascending position order. The walk visits the
// positions in ascending order, so one counter per (group, byte), starting
// at the successor group's first row and advanced on every visit, gives each
// row its successor. The groups come from marks refined once per context
// byte.

namespace {

constexpr uint32_t row_limit = 8388608;

// Takes `steps` steps from *row to standard output, a buffer's room at a
// time; what was restored before a fault stays written ("Error #6601").
void walk_to_output(uint32_t steps, uint32_t* row, uint32_t n, uint32_t* successors) {
    while (steps != 0) {
        size_t room = 0;
        uint8_t* out = io_output_room(&room);
        uint32_t step = steps < room ? steps : static_cast<uint32_t>(room);
        uint32_t taken = unsort_walk(out, step, row, n, successors);
        io_commit_output(taken);
        if (taken != step) {
            fail_error(error_inconsistent);
        }
        steps -= step;
    }
}

// Walks all n steps from the index row into `destination`, or into
// standard output when it is null. Returns the row the walk ends at.
uint32_t walk_all(uint8_t* destination, uint32_t n, uint32_t index, uint32_t* successors) {
    uint32_t j = index;
    if (destination != nullptr) {
        if (unsort_walk(destination, n, &j, n, successors) != n) {
            fail_error(error_inconsistent);
        }
    } else {
        walk_to_output(n, &j, n, successors);
    }
    return j;
}

}  // namespace

unsort_pending_walk unsort_pending = {};

namespace {

// Everything of the inverse before its walk: checks, groups and the
// successor table. Returns the table.
uint32_t* prepare_successors(const uint8_t* block, uint32_t n, uint32_t index, const uint32_t* counts,
                             uint32_t order) {
    if (index >= n || n >= row_limit) {
        fail_error(error_inconsistent);
    }
    // Supplied counts are checked by the order-2 pass, which reads every
    // row anyway.
    uint32_t starts[257];
    unsort_starts(block, n, counts, starts);
    uint32_t* successors = unsort_prepare_areas(n);

    // Once a refinement splits no group, every later one would give the
    // same groups again, so the remaining context bytes can be skipped.
    uint32_t vector = 0;
    uint32_t groups = order2_groups(successors, block, starts, n);
    for (uint32_t m = 2; m + 1 < order; ++m) {
        uint32_t finer = refine_groups(successors, vector, block, n, groups < n / 64);
        vector = 1 - vector;
        if (finer == groups) {
            break;
        }
        groups = finer;
    }
    build_successors(successors, vector, block, n);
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
    walk_to_output(walk.left, &walk.row, walk.n, walk.successors);
    if (walk.row != walk.index) {
        fail_error(error_inconsistent);
    }
}

void unsort_drop_pending() { unsort_pending.active = false; }

void unsort_fail_pending() {
    unsort_pending.active = false;
    fail_error(error_inconsistent);
}
