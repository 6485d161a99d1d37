#include "sort/unsort_groups.h"

#include <cstring>

#include "cli/fail.h"

namespace {

inline void set_bit(uint8_t* bits, uint32_t i) { bits[i >> 3] |= uint8_t(1u << (i & 7)); }
inline uint32_t get_bit(const uint8_t* bits, uint32_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }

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

// The first set bit at or after `from`, or `limit` if none is below it.
uint32_t next_set_bit(const uint8_t* bits, uint32_t from, uint32_t limit) {
    for (uint32_t r = from; r < limit; r = (r | 63) + 1) {
        uint64_t word = bit_word(bits, r >> 6) >> (r & 63);
        if (word != 0) {
            uint32_t found = r + static_cast<uint32_t>(__builtin_ctzll(word));
            return found < limit ? found : limit;
        }
    }
    return limit;
}

// Below this many rows one stretch does.
constexpr uint32_t stretch_rows = 1u << 16;

// Four count tables for one bucket's rows: runs of one byte value then do
// not wait on one counter.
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

// Cuts the rows into stretches that start at groups of order 2 near equal
// shares of n. `at_bucket[s]` holds the next-row counters at the start of
// the bucket that holds the share's point; the rows of that bucket before
// the cut are counted on top.
void cut_stretches(const uint8_t* bits, const uint8_t* block, const uint32_t* starts, uint32_t n,
                   const uint32_t* share_bucket, uint32_t (*at_bucket)[256], unsort_stretches* stretches) {
    const uint32_t count = stretches->count;
    stretches->first[0] = 0;
    stretches->first[count] = n;
    std::memcpy(stretches->next[0], starts, 256 * sizeof(uint32_t));
    for (uint32_t s = 1; s < count; ++s) {
        const uint32_t b = share_bucket[s];
        const uint32_t point = uint32_t(uint64_t(n) * s / count);
        const uint32_t cut = next_set_bit(bits, point, starts[b + 1]);
        uint32_t partial[4][256];
        std::memset(partial, 0, sizeof(partial));
        count_rows(block, starts[b], cut, partial);
        for (uint32_t c = 0; c < 256; ++c) {
            stretches->next[s][c] = at_bucket[s][c] + partial[0][c] + partial[1][c] + partial[2][c] + partial[3][c];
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
uint32_t order2_groups(uint8_t* bits, const uint8_t* block, const uint32_t* starts, uint32_t n,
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

    uint32_t partial[4][256];
    std::memset(partial, 0, sizeof(partial));
    for (uint32_t c = 0; c < 256; ++c) {
        set_bit(bits, starts[c]);
    }
    for (uint32_t b = 0; b < 256; ++b) {
        if (starts[b] == starts[b + 1]) {
            continue;
        }
        for (uint32_t s = 1; s < count; ++s) {
            if (share_bucket[s] == b) {
                for (uint32_t c = 0; c < 256; ++c) {
                    at_bucket[s][c] = starts[c] + partial[0][c] + partial[1][c] + partial[2][c] + partial[3][c];
                }
            }
        }
        count_rows(block, starts[b], starts[b + 1], partial);
        for (uint32_t c = 0; c < 256; ++c) {
            uint32_t next = starts[c] + partial[0][c] + partial[1][c] + partial[2][c] + partial[3][c];
            if (next > starts[c + 1]) {
                fail_error(error_inconsistent);
            }
            set_bit(bits, next);
        }
    }
    cut_stretches(bits, block, starts, n, share_bucket, at_bucket, stretches);

    uint32_t groups = 0;
    for (uint32_t w = 0; w < unsort_group_bytes(n) / 8; ++w) {
        groups += count_bits(bit_word(bits, w));
    }
    return groups - get_bit(bits, n);
}

namespace {

// Where a row starts a group, `group` becomes that row; written with masks
// because a branch here is mispredicted on about every other row of data
// with many small groups, and compilers turn a conditional into one.
inline uint32_t group_at(const uint8_t* bits, uint32_t r, uint32_t group) {
    const uint32_t mask = 0u - get_bit(bits, r);
    return (r & mask) | (group & ~mask);
}

struct refine_tables {
    uint32_t next[256];
    uint32_t last[256];  // the group of the latest row holding c
};

// The cursor of a stretch (row, group, groups found) is passed as plain
// variables so that they stay in registers across the stores into `to`.
inline void refine_row(const uint8_t* from, uint8_t* to, const uint8_t* block, uint32_t& r, uint32_t& group,
                       uint32_t& groups, refine_tables& tables) {
    group = group_at(from, r, group);
    const uint32_t x = block[r];
    const uint32_t target = tables.next[x]++;
    const uint32_t starts_group = tables.last[x] != group;
    tables.last[x] = group;
    to[target >> 3] |= uint8_t(starts_group << (target & 7));
    groups += starts_group;
    ++r;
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
    (void)n;
    const uint32_t count = stretches.count;
    refine_tables tables[unsort_max_stretches];
    uint32_t row[unsort_max_stretches];
    uint32_t group[unsort_max_stretches];
    uint32_t groups[unsort_max_stretches];
    for (uint32_t s = 0; s < count; ++s) {
        std::memcpy(tables[s].next, stretches.next[s], sizeof(tables[s].next));
        std::memset(tables[s].last, 0xFF, sizeof(tables[s].last));
        row[s] = stretches.first[s];
        group[s] = stretches.first[s];
        groups[s] = 0;
    }
    if (count == 4) {
        uint32_t r0 = row[0], r1 = row[1], r2 = row[2], r3 = row[3];
        uint32_t g0 = group[0], g1 = group[1], g2 = group[2], g3 = group[3];
        uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        for (uint32_t i = common_rows(stretches); i != 0; --i) {
            refine_row(from, to, block, r0, g0, c0, tables[0]);
            refine_row(from, to, block, r1, g1, c1, tables[1]);
            refine_row(from, to, block, r2, g2, c2, tables[2]);
            refine_row(from, to, block, r3, g3, c3, tables[3]);
        }
        row[0] = r0, row[1] = r1, row[2] = r2, row[3] = r3;
        group[0] = g0, group[1] = g1, group[2] = g2, group[3] = g3;
        groups[0] = c0, groups[1] = c1, groups[2] = c2, groups[3] = c3;
    }
    uint32_t total = 0;
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t r = row[s], g = group[s], c = groups[s];
        const uint32_t end = stretches.first[s + 1];
        while (r < end) {
            refine_row(from, to, block, r, g, c, tables[s]);
        }
        total += c;
    }
    return total;
}

namespace {

struct build_tables {
    uint32_t next[256];
    uint32_t leader[256];  // first row of the current group holding c, plus 1
};

inline void build_row(const uint8_t* bits, uint32_t* successors, const uint8_t* block, uint32_t& r,
                      uint32_t& group, build_tables& tables) {
    group = group_at(bits, r, group);
    const uint32_t x = block[r];
    const uint32_t leader = tables.leader[x];
    const uint32_t target = tables.next[x]++;
    // All ones when no earlier row of the group holds x.
    const uint32_t first = 0u - uint32_t(leader <= group);
    tables.leader[x] = ((r + 1) & first) | (leader & ~first);
    const uint32_t deferred = (leader - 1) | unsort_leader_flag;
    successors[r] = ((target & first) | (deferred & ~first)) | (x << unsort_byte_shift);
    ++r;
}

}  // namespace

void build_successors(const uint8_t* bits, uint32_t* successors, const uint8_t* block,
                      const unsort_stretches& stretches, uint32_t n) {
    (void)n;
    const uint32_t count = stretches.count;
    build_tables tables[unsort_max_stretches];
    uint32_t row[unsort_max_stretches];
    uint32_t group[unsort_max_stretches];
    for (uint32_t s = 0; s < count; ++s) {
        std::memcpy(tables[s].next, stretches.next[s], sizeof(tables[s].next));
        std::memset(tables[s].leader, 0, sizeof(tables[s].leader));
        row[s] = stretches.first[s];
        group[s] = stretches.first[s];
    }
    if (count == 4) {
        uint32_t r0 = row[0], r1 = row[1], r2 = row[2], r3 = row[3];
        uint32_t g0 = group[0], g1 = group[1], g2 = group[2], g3 = group[3];
        for (uint32_t i = common_rows(stretches); i != 0; --i) {
            build_row(bits, successors, block, r0, g0, tables[0]);
            build_row(bits, successors, block, r1, g1, tables[1]);
            build_row(bits, successors, block, r2, g2, tables[2]);
            build_row(bits, successors, block, r3, g3, tables[3]);
        }
        row[0] = r0, row[1] = r1, row[2] = r2, row[3] = r3;
        group[0] = g0, group[1] = g1, group[2] = g2, group[3] = g3;
    }
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t r = row[s], g = group[s];
        const uint32_t end = stretches.first[s + 1];
        while (r < end) {
            build_row(bits, successors, block, r, g, tables[s]);
        }
    }
}
