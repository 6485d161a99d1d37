#include <cstdlib>
#include <cstring>

#include "sort/sort_work.h"
#include "sort/unsort_groups.h"
#include "sort/unsort.h"
#include "sort/unsort_common.h"
#include "sort/unsort_walk.h"
#include "common/byte_io.h"

// Rows that share their k - 1 nearest context bytes (a group of order
// k - 1) and hold the same byte x have successors that are consecutive rows
// of one group of order k, in ascending position order. The walk visits the
// positions in ascending order, so one counter per (group, byte), starting
// at the successor group's first row and advanced on every visit, gives each
// row its successor. The groups come from marks refined once per context
// byte.

namespace {

constexpr uint32_t row_limit = 8388608;

// Takes `steps` steps from *row to the output, a buffer's room at a time;
// what was restored before a fault stays written.
qelp_status walk_to_output(byte_io& out, uint32_t steps, uint32_t* row, uint32_t n, uint32_t* successors) {
    while (steps != 0) {
        size_t room = 0;
        uint8_t* at = io_output_room(out, &room);
        if (out.failure == qelp_status::write_failed) {
            return qelp_status::write_failed;
        }
        uint32_t step = steps < room ? steps : static_cast<uint32_t>(room);
        uint32_t taken = unsort_walk(at, step, row, n, successors);
        io_commit_output(out, taken);
        if (taken != step) {
            return qelp_status::inconsistent_block;
        }
        steps -= step;
    }
    return qelp_status::ok;
}

// Everything of the inverse before its walk: checks, groups and the
// successor table, into *table.
qelp_status prepare_successors(const uint8_t* block, uint32_t n, uint32_t index, const uint32_t* counts,
                               uint32_t order, sort_work_areas& work, uint32_t** table) {
    if (index >= n || n >= row_limit) {
        return qelp_status::inconsistent_block;
    }
    // Supplied counts are checked by the order-2 pass, which reads every
    // row anyway.
    uint32_t starts[257];
    if (!unsort_starts(block, n, counts, starts)) {
        return qelp_status::inconsistent_block;
    }
    uint32_t* successors = unsort_prepare_areas(work, n);
    if (successors == nullptr) {
        return qelp_status::work_memory;
    }

    // Once a refinement splits no group, every later one would give the
    // same groups again, so the remaining context bytes can be skipped.
    uint32_t vector = 0;
    uint32_t groups = 0;
    if (!order2_groups(successors, block, starts, n, &groups)) {
        return qelp_status::inconsistent_block;
    }
    for (uint32_t m = 2; m + 1 < order; ++m) {
        uint32_t finer = refine_groups(successors, vector, block, n, groups < n / 64);
        vector = 1 - vector;
        if (finer == groups) {
            break;
        }
        groups = finer;
    }
    build_successors(successors, vector, block, n);
    *table = successors;
    return qelp_status::ok;
}

}  // namespace

qelp_status unsort_block(const uint8_t* block, uint8_t* destination, uint32_t n, uint32_t index,
                         const uint32_t* counts, uint32_t order, sort_work_areas& work, byte_io* out) {
    if (n == 0) {
        return qelp_status::ok;
    }
    uint32_t* successors = nullptr;
    qelp_status status = prepare_successors(block, n, index, counts, order, work, &successors);
    if (status != qelp_status::ok) {
        return status;
    }
    uint32_t end = index;
    if (destination != nullptr) {
        if (unsort_walk(destination, n, &end, n, successors) != n) {
            return qelp_status::inconsistent_block;
        }
    } else {
        status = walk_to_output(*out, n, &end, n, successors);
        if (status != qelp_status::ok) {
            return status;
        }
    }
    return end == index ? qelp_status::ok : qelp_status::inconsistent_block;
}

qelp_status unsort_block_prepare(const uint8_t* block, uint32_t n, uint32_t index, const uint32_t* counts,
                                 uint32_t order, sort_work_areas& work, unsort_pending_walk& walk) {
    walk = unsort_pending_walk{};
    if (n == 0) {
        return qelp_status::ok;
    }
    uint32_t* successors = nullptr;
    qelp_status status = prepare_successors(block, n, index, counts, order, work, &successors);
    if (status == qelp_status::ok) {
        walk = unsort_pending_walk{true, false, successors, n, index, index, n, nullptr, 0};
    }
    return status;
}

qelp_status unsort_finish_beside(unsort_pending_walk& older, unsort_pending_walk& newer, uint8_t* newer_out,
                                 byte_io& out) {
    if (!older.active) {
        return qelp_status::ok;
    }
    unsort_put_staged(older, out);
    unsort_pending_walk walk = older;
    older.active = false;
    if (walk.damaged) {
        return qelp_status::inconsistent_block;
    }
    while (walk.left != 0 && newer.active && !newer.damaged && newer.left != 0) {
        size_t room = 0;
        uint8_t* at = io_output_room(out, &room);
        if (out.failure == qelp_status::write_failed) {
            return qelp_status::write_failed;
        }
        uint32_t step = walk.left < room ? walk.left : static_cast<uint32_t>(room);
        step = step < newer.left ? step : newer.left;
        unsort_chain a{at, walk.successors, walk.n, walk.row};
        unsort_chain b{newer_out + (newer.n - newer.left), newer.successors, newer.n, newer.row};
        uint32_t taken = unsort_walk_pair(a, b, step);
        io_commit_output(out, taken);
        walk.row = a.row;
        walk.left -= taken;
        newer.row = b.row;
        newer.left -= taken;
        if (taken != step) {
            // One of the two meets damage at its next step; a step of each
            // alone tells which.
            qelp_status status = walk_to_output(out, 1, &walk.row, walk.n, walk.successors);
            if (status != qelp_status::ok) {
                return status;
            }
            --walk.left;
            if (unsort_walk(b.out, 1, &newer.row, newer.n, newer.successors) == 1) {
                --newer.left;
            } else {
                newer.damaged = true;
            }
        }
    }
    qelp_status status = walk_to_output(out, walk.left, &walk.row, walk.n, walk.successors);
    if (status != qelp_status::ok) {
        return status;
    }
    return walk.row == walk.index ? qelp_status::ok : qelp_status::inconsistent_block;
}

qelp_status unsort_block_deferred(const uint8_t* block, uint32_t n, uint32_t index, const uint32_t* counts,
                                  uint32_t order, sort_work_areas& work, unsort_pending_walk& pending,
                                  byte_io& out) {
    qelp_status status = unsort_finish_pending(pending, out);
    if (status != qelp_status::ok) {
        return status;
    }
    return unsort_block_prepare(block, n, index, counts, order, work, pending);
}

qelp_status unsort_finish_pending(unsort_pending_walk& pending, byte_io& out) {
    if (!pending.active) {
        return qelp_status::ok;
    }
    unsort_put_staged(pending, out);
    unsort_pending_walk walk = pending;
    pending.active = false;
    if (walk.damaged) {
        return qelp_status::inconsistent_block;
    }
    qelp_status status = walk_to_output(out, walk.left, &walk.row, walk.n, walk.successors);
    if (status != qelp_status::ok) {
        return status;
    }
    return walk.row == walk.index ? qelp_status::ok : qelp_status::inconsistent_block;
}

void unsort_drop_pending(unsort_pending_walk& pending) {
    pending.active = false;
    pending.staged_size = 0;  // they went with the walk
}
