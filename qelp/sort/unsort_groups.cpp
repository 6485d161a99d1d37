#include "sort/unsort_groups.h"

#include <cstring>

#include "cli/fail.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Below this many rows one stretch does.
constexpr uint32_t stretch_rows = 1u << 16;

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

// Stretches start at groups of order 2, the first at or after each equal
// share of n.
void cut_stretches(const uint8_t* marks, uint32_t n, unsort_stretches* stretches) {
    const uint32_t count = n < stretch_rows ? 1 : unsort_max_stretches;
    stretches->count = count;
    stretches->first[0] = 0;
    stretches->first[count] = n;
    for (uint32_t s = 1; s < count; ++s) {
        uint32_t cut = uint32_t(uint64_t(n) * s / count);
        cut = cut > stretches->first[s - 1] ? cut : stretches->first[s - 1];
        while (cut < n && marks[cut] == 0) {
            ++cut;
        }
        stretches->first[s] = cut;
    }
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
uint32_t order2_groups(uint8_t* marks, uint32_t* targets, const uint8_t* block, const uint32_t* starts, uint32_t n,
                       unsort_stretches* stretches) {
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
    cut_stretches(marks, n, stretches);
    return count_marks(marks, n);
}

namespace {

// A pass tells the groups apart by a running count of the marks it has
// passed (the group's number within its stretch), which costs one add a
// row where the group's first row would cost a select.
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

inline uint32_t common_rows(const unsort_stretches& stretches) {
    uint32_t rows = UINT32_MAX;
    for (uint32_t s = 0; s < stretches.count; ++s) {
        uint32_t length = stretches.first[s + 1] - stretches.first[s];
        rows = length < rows ? length : rows;
    }
    return rows;
}

}  // namespace

uint32_t refine_groups(const uint8_t* from, uint8_t* to, const uint8_t* block, const uint32_t* targets,
                       const unsort_stretches& stretches, uint32_t n) {
    const uint32_t count = stretches.count;
    uint32_t last[unsort_max_stretches][256];  // the group number of the latest row holding c
    std::memset(last, 0xFF, sizeof(last));
    uint32_t done = 0;
    uint32_t group[unsort_max_stretches] = {};
    if (count == 4) {
        const uint32_t f0 = stretches.first[0], f1 = stretches.first[1];
        const uint32_t f2 = stretches.first[2], f3 = stretches.first[3];
        uint32_t g0 = 0, g1 = 0, g2 = 0, g3 = 0;
        done = common_rows(stretches);
        for (uint32_t i = 0; i < done; ++i) {
            refine_row(from, to, block, targets, f0 + i, g0, last[0]);
            refine_row(from, to, block, targets, f1 + i, g1, last[1]);
            refine_row(from, to, block, targets, f2 + i, g2, last[2]);
            refine_row(from, to, block, targets, f3 + i, g3, last[3]);
        }
        group[0] = g0, group[1] = g1, group[2] = g2, group[3] = g3;
    }
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t g = group[s];
        for (uint32_t r = stretches.first[s] + done; r < stretches.first[s + 1]; ++r) {
            refine_row(from, to, block, targets, r, g, last[s]);
        }
    }
    return count_marks(to, n);
}

namespace {

struct build_tables {
    uint32_t group[256];  // the group number of the latest row holding c
    uint32_t leader[256];  // the entry that later rows of that group holding c get
};

// Overwrites the row's target with its entry. The choices are made with a
// mask: compilers turn a conditional here into a branch, which the data
// would mispredict about every other row.
inline void build_row(const uint8_t* marks, uint32_t* successors, const uint8_t* block, uint32_t r,
                      uint32_t& group, build_tables& tables) {
    group += marks[r];
    const uint32_t x = block[r];
    const uint32_t byte = x << unsort_byte_shift;
    const uint32_t own = successors[r] | byte;
    const uint32_t deferred = tables.leader[x];
    // All ones when no earlier row of the group holds x.
    const uint32_t first = 0u - uint32_t(tables.group[x] != group);
    tables.group[x] = group;
    tables.leader[x] = deferred ^ (((r | unsort_leader_flag | byte) ^ deferred) & first);
    successors[r] = deferred ^ ((own ^ deferred) & first);
}

}  // namespace

void build_successors(const uint8_t* marks, uint32_t* successors, const uint8_t* block,
                      const unsort_stretches& stretches, uint32_t n) {
    (void)n;
    const uint32_t count = stretches.count;
    build_tables tables[unsort_max_stretches];
    std::memset(tables, 0xFF, sizeof(tables));
    uint32_t done = 0;
    uint32_t group[unsort_max_stretches] = {};
    if (count == 4) {
        const uint32_t f0 = stretches.first[0], f1 = stretches.first[1];
        const uint32_t f2 = stretches.first[2], f3 = stretches.first[3];
        uint32_t g0 = 0, g1 = 0, g2 = 0, g3 = 0;
        done = common_rows(stretches);
        for (uint32_t i = 0; i < done; ++i) {
            build_row(marks, successors, block, f0 + i, g0, tables[0]);
            build_row(marks, successors, block, f1 + i, g1, tables[1]);
            build_row(marks, successors, block, f2 + i, g2, tables[2]);
            build_row(marks, successors, block, f3 + i, g3, tables[3]);
        }
        group[0] = g0, group[1] = g1, group[2] = g2, group[3] = g3;
    }
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t g = group[s];
        for (uint32_t r = stretches.first[s] + done; r < stretches.first[s + 1]; ++r) {
            build_row(marks, successors, block, r, g, tables[s]);
        }
    }
}
