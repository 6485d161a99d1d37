#include "sort/unsort_groups.h"

#include <cstring>

#include "cli/fail.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The number of marks among rows 0 .. n - 1 (each mark is 0 or 1).
uint32_t count_marks(const uint8_t* marks, uint32_t n) {
    uint32_t total = 0;
    uint32_t r = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (n - r >= 16) {
        // At most 255 blocks of 16 marks before a byte sum could wrap.
        const uint32_t blocks = (n - r) / 16 < 255 ? (n - r) / 16 : 255;
        __m128i bytes = zero;
        for (uint32_t i = 0; i < blocks; ++i, r += 16) {
            bytes = _mm_add_epi8(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(marks + r)));
        }
        const __m128i sums = _mm_sad_epu8(bytes, zero);
        total += uint32_t(_mm_cvtsi128_si32(sums)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; r < n; ++r) {
        total += marks[r];
    }
    return total;
}

}  // namespace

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
uint32_t order2_groups(uint8_t* marks, uint32_t* targets, const uint8_t* block, const uint32_t* starts,
                       uint32_t n) {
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

    std::memset(marks, 0, unsort_group_bytes(n));
    uint32_t partial[4][256];
    std::memset(partial, 0, sizeof(partial));
    for (uint32_t c = 0; c < 256; ++c) {
        marks[starts[c]] = 1;
    }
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
            const uint32_t at = starts[c] + counted(partial, c);
            if (at > starts[c + 1]) {
                fail_error(error_inconsistent);
            }
            marks[at] = 1;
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
    store_targets(targets, block, first, next);
    return count_marks(marks, n);
}

namespace {

// A pass tells the groups apart by a running count of the marks it has
// passed (the group's number), which costs one add a row where the group's
// first row would cost a select.
//
// Every row is some row's target exactly once, so `to` needs no clearing
// and no read: a group starts at a target where the source's group differs
// from that of the latest earlier source holding the same byte. No value
// stored here depends on one loaded, so rows do not wait on each other.
inline void refine_row(const uint8_t* from, uint8_t* to, const uint8_t* block, const uint32_t* targets, uint32_t r,
                       uint32_t& group, uint32_t* last) {
    group += from[r];
    const uint32_t x = block[r];
    to[targets[r]] = uint8_t(last[x] != group);
    last[x] = group;
}

}  // namespace

uint32_t refine_groups(const uint8_t* from, uint8_t* to, const uint8_t* block, const uint32_t* targets, uint32_t n,
                       bool few_groups) {
    uint32_t last[256];  // the group number of the latest row holding c
    std::memset(last, 0xFF, sizeof(last));
    uint32_t group = 0;
    if (few_groups) {
        // Few rows start a group here, so a branch that skips the other
        // rows' marks is well predicted and saves most stores into `to`.
        std::memset(to, 0, n);
        for (uint32_t r = 0; r < n; ++r) {
            group += from[r];
            const uint32_t x = block[r];
            if (last[x] != group) {
                last[x] = group;
                to[targets[r]] = 1;
            }
        }
    } else {
        for (uint32_t r = 0; r < n; ++r) {
            refine_row(from, to, block, targets, r, group, last);
        }
    }
    return count_marks(to, n);
}

namespace {

struct build_tables {
    uint32_t group[256];  // the group number of the latest row holding c
    uint32_t leader[256];  // the entry that later rows of that group holding c get
};

// Overwrites the row's target with its entry. A branch, not a select: a
// select would store the leader on every row, so that a run of one byte
// value would wait on that store row by row, while the branch mostly
// follows the runs.
inline void build_row(const uint8_t* marks, uint32_t* successors, const uint8_t* block, uint32_t r,
                      uint32_t& group, build_tables& tables) {
    group += marks[r];
    const uint32_t x = block[r];
    const uint32_t byte = x << unsort_byte_shift;
    if (tables.group[x] != group) {
        // No earlier row of the group holds x.
        tables.group[x] = group;
        tables.leader[x] = r | unsort_leader_flag | byte;
        successors[r] |= byte;
    } else {
        successors[r] = tables.leader[x];
    }
}

}  // namespace

void build_successors(const uint8_t* marks, uint32_t* successors, const uint8_t* block, uint32_t n) {
    build_tables tables;
    std::memset(&tables, 0xFF, sizeof(tables));
    uint32_t group = 0;
    for (uint32_t r = 0; r < n; ++r) {
        build_row(marks, successors, block, r, group, tables);
    }
}
