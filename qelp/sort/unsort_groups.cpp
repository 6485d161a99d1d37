#include "sort/unsort_groups.h"

#include <cstring>

#include "cli/fail.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Below this many rows one stretch does.
constexpr uint32_t stretch_rows = 1u << 16;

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

// The number of marks among rows 0 .. n - 1 (each mark is 0 or 1).
uint32_t count_marks(const uint8_t* marks, uint32_t n) {
    uint32_t total = 0;
    uint32_t r = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (r + 16 <= n) {
        // At most 255 blocks of 16 marks before the byte sums could wrap.
        __m128i sums = zero;
        const uint32_t stop = n - r >= 16 * 255 ? r + 16 * 255 : r + ((n - r) & ~15u);
        __m128i bytes = zero;
        for (; r < stop; r += 16) {
            bytes = _mm_add_epi8(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(marks + r)));
        }
        sums = _mm_sad_epu8(bytes, zero);
        total += uint32_t(_mm_cvtsi128_si32(sums)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; r < n; ++r) {
        total += marks[r];
    }
    return total;
}

// Cuts the rows into stretches that start at groups of order 2 near equal
// shares of n. `at_bucket[s]` holds the next-row counters at the start of
// the bucket that holds share s's point; the rows of that bucket before the
// cut are counted on top.
void cut_stretches(const uint8_t* marks, const uint8_t* block, const uint32_t* starts, uint32_t n,
                   const uint32_t* share_bucket, const uint32_t (*at_bucket)[256], unsort_stretches* stretches) {
    const uint32_t count = stretches->count;
    stretches->first[0] = 0;
    stretches->first[count] = n;
    std::memcpy(stretches->next[0], starts, 256 * sizeof(uint32_t));
    for (uint32_t s = 1; s < count; ++s) {
        const uint32_t b = share_bucket[s];
        uint32_t cut = uint32_t(uint64_t(n) * s / count);
        while (cut < starts[b + 1] && marks[cut] == 0) {
            ++cut;
        }
        uint32_t partial[4][256];
        std::memset(partial, 0, sizeof(partial));
        count_rows(block, starts[b], cut, partial);
        for (uint32_t c = 0; c < 256; ++c) {
            stretches->next[s][c] = at_bucket[s][c] + counted(partial, c);
        }
        stretches->first[s] = cut;
    }
}

}  // namespace

// The rows of bucket b, in order, send their successors into the groups
// (c, b) of every bucket c; after each source bucket the next-row counters
// stand at the starts of the groups (c, b + 1). Bucket 255 is counted too:
// a counter that then passes its bucket's end shows counts that disagree
// with the block.
uint32_t order2_groups(uint8_t* marks, const uint8_t* block, const uint32_t* starts, uint32_t n,
                       unsort_stretches* stretches) {
    const uint32_t count = n < stretch_rows ? 1 : unsort_max_stretches;
    stretches->count = count;
    uint32_t share_bucket[unsort_max_stretches] = {};
    for (uint32_t s = 1; s < count; ++s) {
        const uint32_t point = uint32_t(uint64_t(n) * s / count);
        uint32_t b = 0;
        while (starts[b + 1] <= point) {
            ++b;
        }
        share_bucket[s] = b;
    }
    uint32_t at_bucket[unsort_max_stretches][256];

    std::memset(marks, 0, unsort_group_bytes(n));
    uint32_t partial[4][256];
    std::memset(partial, 0, sizeof(partial));
    for (uint32_t c = 0; c < 256; ++c) {
        marks[starts[c]] = 1;
    }
    for (uint32_t b = 0; b < 256; ++b) {
        if (starts[b] == starts[b + 1]) {
            continue;
        }
        for (uint32_t s = 1; s < count; ++s) {
            if (share_bucket[s] == b) {
                for (uint32_t c = 0; c < 256; ++c) {
                    at_bucket[s][c] = starts[c] + counted(partial, c);
                }
            }
        }
        count_rows(block, starts[b], starts[b + 1], partial);
        for (uint32_t c = 0; c < 256; ++c) {
            const uint32_t next = starts[c] + counted(partial, c);
            if (next > starts[c + 1]) {
                fail_error(error_inconsistent);
            }
            marks[next] = 1;
        }
    }
    cut_stretches(marks, block, starts, n, share_bucket, at_bucket, stretches);
    return count_marks(marks, n);
}

namespace {

// A pass tells the groups apart by a running count of the marks it has
// passed (the group's number within its stretch), which costs one add a
// row where the group's first row would cost a select.
struct refine_tables {
    uint32_t next[256];
    uint32_t last[256];  // the group number of the latest row holding c
};

// Every row is some row's target exactly once, so `to` needs no clearing
// and no read: a group starts at a target where the source's group differs
// from that of the latest earlier source holding the same byte.
inline void refine_row(const uint8_t* from, uint8_t* to, const uint8_t* block, uint32_t r, uint32_t& group,
                       refine_tables& tables) {
    group += from[r];
    const uint32_t x = block[r];
    const uint32_t target = tables.next[x]++;
    to[target] = uint8_t(tables.last[x] != group);
    tables.last[x] = group;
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

uint32_t refine_groups(const uint8_t* from, uint8_t* to, const uint8_t* block, const unsort_stretches& stretches,
                       uint32_t n) {
    const uint32_t count = stretches.count;
    refine_tables tables[unsort_max_stretches];
    uint32_t done = 0;
    uint32_t group[unsort_max_stretches] = {};
    for (uint32_t s = 0; s < count; ++s) {
        std::memcpy(tables[s].next, stretches.next[s], sizeof(tables[s].next));
        std::memset(tables[s].last, 0xFF, sizeof(tables[s].last));
    }
    if (count == 4) {
        const uint32_t f0 = stretches.first[0], f1 = stretches.first[1];
        const uint32_t f2 = stretches.first[2], f3 = stretches.first[3];
        uint32_t g0 = 0, g1 = 0, g2 = 0, g3 = 0;
        done = common_rows(stretches);
        for (uint32_t i = 0; i < done; ++i) {
            refine_row(from, to, block, f0 + i, g0, tables[0]);
            refine_row(from, to, block, f1 + i, g1, tables[1]);
            refine_row(from, to, block, f2 + i, g2, tables[2]);
            refine_row(from, to, block, f3 + i, g3, tables[3]);
        }
        group[0] = g0, group[1] = g1, group[2] = g2, group[3] = g3;
    }
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t g = group[s];
        for (uint32_t r = stretches.first[s] + done; r < stretches.first[s + 1]; ++r) {
            refine_row(from, to, block, r, g, tables[s]);
        }
    }
    return count_marks(to, n);
}

namespace {

struct build_tables {
    uint32_t next[256];
    uint32_t group[256];   // the group number of the latest row holding c
    uint32_t leader[256];  // the first row of that group holding c
};

inline void build_row(const uint8_t* marks, uint32_t* successors, const uint8_t* block, uint32_t r,
                      uint32_t& group, build_tables& tables) {
    group += marks[r];
    const uint32_t x = block[r];
    const uint32_t target = tables.next[x]++;
    // All ones when no earlier row of the group holds x.
    const uint32_t first = 0u - uint32_t(tables.group[x] != group);
    const uint32_t leader = tables.leader[x];
    tables.group[x] = group;
    tables.leader[x] = (r & first) | (leader & ~first);
    successors[r] = ((target & first) | ((leader | unsort_leader_flag) & ~first)) | (x << unsort_byte_shift);
}

}  // namespace

void build_successors(const uint8_t* marks, uint32_t* successors, const uint8_t* block,
                      const unsort_stretches& stretches, uint32_t n) {
    (void)n;
    const uint32_t count = stretches.count;
    build_tables tables[unsort_max_stretches];
    uint32_t done = 0;
    uint32_t group[unsort_max_stretches] = {};
    for (uint32_t s = 0; s < count; ++s) {
        std::memcpy(tables[s].next, stretches.next[s], sizeof(tables[s].next));
        std::memset(tables[s].group, 0xFF, sizeof(tables[s].group));
        std::memset(tables[s].leader, 0, sizeof(tables[s].leader));
    }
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
