#include "sort/unsort_groups.h"

#include <cstring>


namespace {

// Four count tables: runs of one byte value then do not wait on one counter.
void count_rows(const uint8_t* block, uint32_t begin, uint32_t end, uint32_t (*partial)[256]) {
    uint32_t r = begin;
    for (; r + 4 <= end; r += 4) {
        ++partial[0][block[r]];
        ++partial[1][block[r + 1]];
        ++partial[2][block[r + 2]];
        ++partial[3][block[r + 3]];
    }
    for (; r < end; ++r) {
        ++partial[0][block[r]];
    }
}

inline uint32_t counted(const uint32_t (*partial)[256], uint32_t c) {
    return partial[0][c] + partial[1][c] + partial[2][c] + partial[3][c];
}

// The targets, in four runs of whole buckets side by side, each from the
// counters at its first row.
void store_targets(uint32_t* targets, const uint8_t* block, const uint32_t* first, uint32_t (*next)[256]) {
    uint32_t length = UINT32_MAX;
    for (uint32_t s = 0; s < 4; ++s) {
        length = first[s + 1] - first[s] < length ? first[s + 1] - first[s] : length;
    }
    uint32_t* t0 = targets + first[0];
    uint32_t* t1 = targets + first[1];
    uint32_t* t2 = targets + first[2];
    uint32_t* t3 = targets + first[3];
    const uint8_t* b0 = block + first[0];
    const uint8_t* b1 = block + first[1];
    const uint8_t* b2 = block + first[2];
    const uint8_t* b3 = block + first[3];
    for (uint32_t i = 0; i < length; ++i) {
        t0[i] = next[0][b0[i]]++;
        t1[i] = next[1][b1[i]]++;
        t2[i] = next[2][b2[i]]++;
        t3[i] = next[3][b3[i]]++;
    }
    for (uint32_t s = 0; s < 4; ++s) {
        for (uint32_t r = first[s] + length; r < first[s + 1]; ++r) {
            targets[r] = next[s][block[r]]++;
        }
    }
}

}  // namespace

// The rows of bucket b, in order, send their successors into the groups
// (c, b) of every bucket c; after each source bucket the next-row counters
// stand at the starts of the groups (c, b + 1). Bucket 255 is counted too:
// a counter that then passes its bucket's end shows counts that disagree
// with the block. The counters at three bucket starts near the quarters of
// the block let the targets be stored afterwards in four runs.
bool order2_groups(uint32_t* table, const uint8_t* block, const uint32_t* starts, uint32_t n,
                   uint32_t* group_count) {
    uint32_t cut_bucket[5] = {0, 256, 256, 256, 256};
    for (uint32_t s = 1; s < 4; ++s) {
        const uint32_t point = uint32_t(uint64_t(n) * s / 4);
        uint32_t b = cut_bucket[s - 1];
        while (b < 256 && starts[b] < point) {
            ++b;
        }
        cut_bucket[s] = b;
    }
    uint32_t next[4][256];

    uint32_t partial[4][256];
    std::memset(partial, 0, sizeof(partial));
    for (uint32_t b = 0; b < 256; ++b) {
        for (uint32_t s = 0; s < 4; ++s) {
            if (cut_bucket[s] == b) {
                for (uint32_t c = 0; c < 256; ++c) {
                    next[s][c] = starts[c] + counted(partial, c);
                }
            }
        }
        if (starts[b] == starts[b + 1]) {
            continue;
        }
        count_rows(block, starts[b], starts[b + 1], partial);
        for (uint32_t c = 0; c < 256; ++c) {
            if (starts[c] + counted(partial, c) > starts[c + 1]) {
                return false;
            }
        }
    }
    uint32_t first[5];
    for (uint32_t s = 0; s < 5; ++s) {
        first[s] = starts[cut_bucket[s]];
        if (cut_bucket[s] == 256) {
            // A cut past the last bucket: an empty run whose counters are
            // never used.
            first[s] = n;
            if (s < 4) {
                std::memcpy(next[s], starts, sizeof(next[s]));
            }
        }
    }
    store_targets(table, block, first, next);

    // A group (c, b) starts at the target of the first row of bucket b
    // that holds c; a branch, since there are at most 65536 of them.
    uint32_t last[256];  // the bucket of the latest row holding c
    std::memset(last, 0xFF, sizeof(last));
    uint32_t groups = 0;
    const uint32_t mark = 1u << unsort_mark_shift;
    for (uint32_t b = 0; b < 256; ++b) {
        for (uint32_t r = starts[b]; r < starts[b + 1]; ++r) {
            const uint32_t x = block[r];
            if (last[x] != b) {
                last[x] = b;
                table[table[r] & unsort_row_mask] |= mark;
                ++groups;
            }
        }
    }
    *group_count = groups;
    return true;
}

namespace {

// A pass tells the groups apart by a running count of the marks it has
// passed (the group's number), which costs one add a row where the group's
// first row would cost a select.
//
// Every row is some row's target exactly once, so a group starts at a
// target where the source's group differs from that of the latest earlier
// source holding the same byte. What the pass keeps per byte value a row
// overwrites without reading it first, so rows do not wait on each other;
// the target's entry is read for its other bits only, which no later row's
// mark depends on.
template <bool few_groups>
uint32_t refine_loop(uint32_t* table, uint32_t v, const uint8_t* block, uint32_t n) {
    uint32_t last[256];  // the group number of the latest row holding c
    std::memset(last, 0xFF, sizeof(last));
    const uint32_t from = 1u << (unsort_mark_shift + v);
    const uint32_t to_shift = unsort_mark_shift + 1 - v;
    const uint32_t to = 1u << to_shift;
    if (few_groups) {
        for (uint32_t r = 0; r < n; ++r) {
            table[r] &= ~to;
        }
    }
    uint32_t group = 0;
    uint32_t groups = 0;
    for (uint32_t r = 0; r < n; ++r) {
        const uint32_t entry = table[r];
        group += (entry & from) != 0;
        const uint32_t x = block[r];
        uint32_t* target = table + (entry & unsort_row_mask);
        if (few_groups) {
            // Few rows start a group here, so a branch that skips the
            // other rows' marks is well predicted and saves most of the
            // scattered stores.
            if (last[x] != group) {
                last[x] = group;
                *target |= to;
                ++groups;
            }
        } else {
            const uint32_t starts = last[x] != group;
            last[x] = group;
            *target = (*target & ~to) | (starts << to_shift);
            groups += starts;
        }
    }
    return groups;
}

}  // namespace

uint32_t refine_groups(uint32_t* table, uint32_t v, const uint8_t* block, uint32_t n, bool few_groups) {
    return few_groups ? refine_loop<true>(table, v, block, n) : refine_loop<false>(table, v, block, n);
}

namespace {

struct build_tables {
    uint32_t group[256];  // the group number of the latest row holding c
    uint32_t leader[256];  // the entry that later rows of that group holding c get
};

}  // namespace

// Overwrites each row's target with its entry. A branch, not a select: a
// select would store the leader on every row, so that a run of one byte
// value would wait on that store row by row, while the branch mostly
// follows the runs.
void build_successors(uint32_t* table, uint32_t v, const uint8_t* block, uint32_t n) {
    build_tables tables;
    std::memset(&tables, 0xFF, sizeof(tables));
    uint32_t group = 0;
    for (uint32_t r = 0; r < n; ++r) {
        const uint32_t entry = table[r];
        group += unsort_mark(entry, v);
        const uint32_t x = block[r];
        const uint32_t byte = x << unsort_byte_shift;
        if (tables.group[x] != group) {
            // No earlier row of the group holds x.
            tables.group[x] = group;
            tables.leader[x] = r | unsort_leader_flag | byte;
            table[r] = (entry & unsort_row_mask) | byte;
        } else {
            table[r] = tables.leader[x];
        }
    }
}
