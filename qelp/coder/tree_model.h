#ifndef QELP_CODER_TREE_MODEL_H
#define QELP_CODER_TREE_MODEL_H

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Adaptive model of up to 256 symbols with cumulative counts. Symbols can be
// excluded (empty interval, count kept) and included again; the counts are
// halved whenever an inclusion takes the total above the limit.
//
// The cumulative counts come from a two-level table: the live count of every
// symbol (0 while excluded) and the sums of 16 blocks of 16 symbols. An
// exclusion or inclusion is then two stores, and a lookup or a search two
// 16-wide sums, with no data-dependent branch: the coder makes several of
// each per run, and a tree's path updates cost more in mispredicted loop
// ends than in arithmetic.
struct tree_model {
    int32_t symbols;  // n, 1 to 256
    int32_t total;    // sum of the counts of the included symbols
    int32_t limit;    // an inclusion taking total above this halves all counts
    int32_t step;     // added to a symbol's count each time it is coded
    int32_t top_bit;  // highest power of two <= n
    uint16_t* counts;        // n entries: bit 15 = excluded, bits 0-14 = count
    uint16_t* partial_sums;  // tree_sum_entries: [s] = live count of symbol s
                             // (0 when excluded or s >= n), then the 16 block sums
};

constexpr uint16_t tree_excluded = 0x8000;
constexpr int tree_max_symbols = 256;
constexpr int tree_block = 16;
constexpr int tree_blocks_at = tree_max_symbols;  // first block sum in partial_sums
constexpr int tree_sum_entries = tree_max_symbols + tree_max_symbols / tree_block;

// All counts 1, nothing excluded. `limit` is raised to 2 * symbols and `step`
// to 1 if below. Returns false, holding no tables, when `symbols` lies
// outside 1..256 or an allocation fails.
bool tree_model_init(tree_model* model, int symbols, int limit, int step);

// Frees the tables and sets `symbols` to 0.
void tree_model_free(tree_model* model);

// Halves every count (rounding up, exclusion flags kept) and rebuilds.
void tree_model_halve(tree_model* model);

// Rebuilds partial_sums and total from the counts.
void tree_model_build(tree_model* model);

// Adds `amount` (16-bit wrap-around) to the live count of s and its block.
inline void tree_model_add(tree_model* model, int s, int amount) {
    uint16_t* sums = model->partial_sums;
    sums[s] = static_cast<uint16_t>(sums[s] + amount);
    uint16_t& block = sums[tree_blocks_at + s / tree_block];
    block = static_cast<uint16_t>(block + amount);
}

// Excludes s (which must be included), keeping its count.
inline void tree_model_exclude(tree_model* model, int s) {
    uint16_t old = model->counts[s];
    model->total -= old;
    if (model->total <= model->limit) {
        tree_model_add(model, s, -old);
    } else {
        tree_model_halve(model);  // s still counts as included here
    }
    model->counts[s] = static_cast<uint16_t>(model->counts[s] | tree_excluded);
}

// Right after coding s: raises its count by `step` and excludes it.
inline void tree_model_count_and_exclude(tree_model* model, int s) {
    uint16_t old = model->counts[s];
    model->counts[s] = static_cast<uint16_t>((old + model->step) | tree_excluded);
    model->total -= old;
    if (model->total <= model->limit) {
        tree_model_add(model, s, -old);
    } else {
        tree_model_halve(model);
    }
}

// Includes s again with its kept count.
inline void tree_model_include(tree_model* model, int s) {
    uint16_t c = static_cast<uint16_t>(model->counts[s] & 0x7FFFu);
    model->counts[s] = c;
    model->total += c;
    if (model->total <= model->limit) {
        tree_model_add(model, s, c);
    } else {
        tree_model_halve(model);
    }
}

namespace tree_detail {

#if defined(__SSE2__)
inline __m128i load8(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Sum of the first `k` (0..16) of the 16 entries at p, exact below 2^16.
inline uint32_t sum_first(const uint16_t* p, uint32_t k) {
    const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i limit = _mm_set1_epi16(static_cast<short>(k));
    __m128i low = _mm_and_si128(load8(p), _mm_cmplt_epi16(lanes, limit));
    __m128i high = _mm_and_si128(load8(p + 8),
                                 _mm_cmplt_epi16(_mm_add_epi16(lanes, _mm_set1_epi16(8)), limit));
    __m128i v = _mm_add_epi16(low, high);
    v = _mm_add_epi16(v, _mm_srli_si128(v, 8));
    v = _mm_add_epi16(v, _mm_srli_si128(v, 4));
    v = _mm_add_epi16(v, _mm_srli_si128(v, 2));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v)) & 0xFFFFu;
}

// For the 16 entries at p: how many of their running sums stay <= target
// (the index of the entry whose interval holds it, 16 when none does), and
// the sum of the entries before that one.
inline uint32_t search16(const uint16_t* p, uint32_t target, uint32_t* before) {
    // Running sums in both halves, the upper half carrying the lower's total.
    __m128i low = load8(p);
    __m128i high = load8(p + 8);
    low = _mm_add_epi16(low, _mm_slli_si128(low, 2));
    high = _mm_add_epi16(high, _mm_slli_si128(high, 2));
    low = _mm_add_epi16(low, _mm_slli_si128(low, 4));
    high = _mm_add_epi16(high, _mm_slli_si128(high, 4));
    low = _mm_add_epi16(low, _mm_slli_si128(low, 8));
    high = _mm_add_epi16(high, _mm_slli_si128(high, 8));
    high = _mm_add_epi16(high, _mm_shuffle_epi32(_mm_shufflehi_epi16(low, 0xFF), 0xFF));
    // Unsigned comparison through the sign flip.
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i t = _mm_xor_si128(_mm_set1_epi16(static_cast<short>(target)), flip);
    __m128i above_low = _mm_cmpgt_epi16(_mm_xor_si128(low, flip), t);
    __m128i above_high = _mm_cmpgt_epi16(_mm_xor_si128(high, flip), t);
    uint32_t above = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(above_low, above_high)));
    uint32_t index = above == 0 ? 16 : static_cast<uint32_t>(__builtin_ctz(above));
    alignas(16) uint16_t running[17];
    running[0] = 0;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(running + 1), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(running + 9), high);
    *before = running[index > 15 ? 15 : index];
    return index;
}
#else
inline uint32_t sum_first(const uint16_t* p, uint32_t k) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < k; ++i) {
        sum += p[i];
    }
    return sum & 0xFFFFu;
}

inline uint32_t search16(const uint16_t* p, uint32_t target, uint32_t* before) {
    uint32_t sum = 0;
    uint32_t index = 0;
    for (; index < 16; ++index) {
        uint32_t next = (sum + p[index]) & 0xFFFFu;
        if (next > target) {
            break;
        }
        sum = next;
    }
    *before = index == 16 ? (sum - p[15]) & 0xFFFFu : sum;
    return index;
}
#endif

}  // namespace tree_detail

// (count, cumulative) of an included symbol s.
inline void tree_model_lookup(const tree_model* model, int s, uint32_t* count,
                              uint32_t* cumulative) {
    const uint16_t* sums = model->partial_sums;
    const uint32_t block = static_cast<uint32_t>(s) / tree_block;
    *count = model->counts[s];
    *cumulative = tree_detail::sum_first(sums + tree_blocks_at, block) +
                  tree_detail::sum_first(sums + block * tree_block, static_cast<uint32_t>(s) % tree_block);
}

// The included symbol whose interval holds `target`, with its (count,
// cumulative) as tree_model_lookup gives them. A target at or beyond the
// total (damaged input) is treated as total - 1.
inline int tree_model_find_interval(const tree_model* model, uint32_t target, uint32_t* count,
                                    uint32_t* cumulative) {
    const uint16_t* sums = model->partial_sums;
    if (model->total <= 0) {
        tree_model_lookup(model, 0, count, cumulative);
        return 0;
    }
    if (target >= static_cast<uint32_t>(model->total)) {
        target = static_cast<uint32_t>(model->total) - 1;
    }
    uint32_t below_block;
    uint32_t block = tree_detail::search16(sums + tree_blocks_at, target, &below_block);
    uint32_t below_symbol;
    uint32_t within = 0;
    if (block < 16) {
        within = tree_detail::search16(sums + block * tree_block, target - below_block, &below_symbol);
    }
    if (block >= 16 || within >= 16) {  // only with inconsistent sums; kept inside the table
        int last = model->symbols - 1;
        tree_model_lookup(model, last, count, cumulative);
        return last;
    }
    int s = static_cast<int>(block * tree_block + within);
    *count = model->counts[s];
    *cumulative = below_block + below_symbol;
    return s;
}

// The included symbol whose interval holds `target`. A target at or beyond
// the total (damaged input) is treated as total - 1.
inline int tree_model_find(const tree_model* model, uint32_t target) {
    uint32_t count;
    uint32_t cumulative;
    return tree_model_find_interval(model, target, &count, &cumulative);
}

#endif
