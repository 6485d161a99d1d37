#ifndef QELP_CODER_TREE_MODEL_H
#define QELP_CODER_TREE_MODEL_H

#include <cstdint>

// Adaptive model of up to 2^15 symbols whose cumulative counts live in a
// binary indexed tree. Symbols can be excluded (empty interval, count kept)
// and included again; the counts are halved whenever an inclusion takes the
// total above the limit. All operations are O(log n).
struct tree_model {
    int32_t symbols;  // n
    int32_t total;    // sum of the counts of the included symbols
    int32_t limit;    // an inclusion taking total above this halves all counts
    int32_t step;     // added to a symbol's count each time it is coded
    int32_t top_bit;  // highest power of two <= n
    uint16_t* counts;        // n entries: bit 15 = excluded, bits 0-14 = count
    uint16_t* partial_sums;  // n + 1 entries; [i] = counts of symbols i - (i & -i) .. i - 1,
                             // [0] = 0, read by the branch-free descent
};

constexpr uint16_t tree_excluded = 0x8000;

// All counts 1, nothing excluded. `limit` is raised to 2 * symbols and `step`
// to 1 if below. `for_encoding` only picks the message of a failed
// allocation, which ends the process through fail().
void tree_model_init(tree_model* model, int symbols, int limit, int step, bool for_encoding);

// Frees the tables and sets `symbols` to 0.
void tree_model_free(tree_model* model);

// Excludes s (which must be included), keeping its count.
void tree_model_exclude(tree_model* model, int s);

// Right after coding s: raises its count by `step` and excludes it.
void tree_model_count_and_exclude(tree_model* model, int s);

// Includes s again with its kept count.
void tree_model_include(tree_model* model, int s);

// Halves every count (rounding up, exclusion flags kept) and rebuilds.
void tree_model_halve(tree_model* model);

// Rebuilds partial_sums and total from the counts.
void tree_model_build(tree_model* model);

// (count, cumulative) of an included symbol s.
inline void tree_model_lookup(const tree_model* model, int s, uint32_t* count,
                              uint32_t* cumulative) {
    const uint16_t* sums = model->partial_sums;
    uint32_t c = model->counts[s];
    unsigned i = static_cast<unsigned>(s) + 1;
    uint32_t sum = sums[i];
    while ((i &= i - 1) != 0) {
        sum += sums[i];
    }
    *count = c;
    *cumulative = sum - c;
}

// The included symbol whose interval holds `target`, with its (count,
// cumulative) as tree_model_lookup gives them: the descent has summed the
// cumulative count on its way. A target at or beyond the total (damaged
// input) is treated as total - 1. The descent chooses by masks, not
// branches.
inline int tree_model_find_interval(const tree_model* model, uint32_t target, uint32_t* count,
                                    uint32_t* cumulative) {
    const uint16_t* sums = model->partial_sums;
    const unsigned n = static_cast<unsigned>(model->symbols);
    if (model->total <= 0) {
        tree_model_lookup(model, 0, count, cumulative);
        return 0;
    }
    if (target >= static_cast<uint32_t>(model->total)) {
        target = static_cast<uint32_t>(model->total) - 1;
    }
    unsigned pos = 0;
    uint32_t rest = target;
    for (unsigned bit = static_cast<unsigned>(model->top_bit); bit != 0; bit >>= 1) {
        unsigned i = pos | bit;
        uint32_t inside = i <= n ? 1u : 0u;
        uint32_t sum = sums[inside != 0 ? i : 0];
        uint32_t take = 0u - (inside & (rest >= sum ? 1u : 0u));
        rest -= sum & take;
        pos |= bit & take;
    }
    if (pos >= n) {  // only with inconsistent sums; kept inside the table
        pos = n - 1;
        tree_model_lookup(model, static_cast<int>(pos), count, cumulative);
        return static_cast<int>(pos);
    }
    *count = model->counts[pos];
    *cumulative = target - rest;
    return static_cast<int>(pos);
}

// The included symbol whose interval holds `target`. A target at or beyond
// the total (damaged input) is treated as total - 1.
inline int tree_model_find(const tree_model* model, uint32_t target) {
    uint32_t count;
    uint32_t cumulative;
    return tree_model_find_interval(model, target, &count, &cumulative);
}

#endif
