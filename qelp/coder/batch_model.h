#ifndef QELP_CODER_BATCH_MODEL_H
#define QELP_CODER_BATCH_MODEL_H

#include <cstdint>

#include "common/always_inline.h"

// Quasi-static frequency model for a small alphabet with a fixed total of
// 2^total_bits. Counts are collected between rebuilds; the coding table only
// changes at a rebuild, and rebuilds come at growing intervals up to a goal.
// Encoder and decoder must call batch_model_count at the same points.
struct batch_model {
    int32_t symbols;        // n
    int32_t until_rebuild;  // counts still to make before the next rebuild
    int32_t late_updates;   // trailing counts of this interval that add step + 1
    int32_t interval;       // counts between two rebuilds
    int32_t interval_goal;  // largest interval
    int32_t step;           // added (low 16 bits) to a symbol's collected count
    int32_t search_shift;   // target >> search_shift indexes search_table
    uint16_t* cumulative;   // n + 1 entries: 0 .. 2^total_bits
    uint16_t* collected;    // n + 1 entries (the last unused)
    uint16_t* search_table;  // 129 entries for batch_model_find, else null
    bool total_lost;        // a rebuild found the counts inconsistent
    int32_t lost_total;     // what that rebuild had left over
};

// Allocates the tables and starts the model uniform; false when an
// allocation fails (the tables taken are freed). `for_encoding` leaves out the search table, and
// so does `with_search_table` false, for a decoder that only searches with
// batch_model_find_scaled.
bool batch_model_init(batch_model* model, int symbols, int total_bits,
                      int interval_goal, bool for_encoding, bool with_search_table = true);

// Uniform start: equal collected counts and a rebuild.
void batch_model_reset(batch_model* model);

// Either switches to the step + 1 tail of the interval or builds a new
// coding table from the collected counts. Inconsistent counts (a fault of
// the model itself) set total_lost and keep the count left over in lost_total, for the coder
// to report at the end of the block; the table stays usable.
void batch_model_rebuild(batch_model* model);

// Frees the tables; the record may be initialised again afterwards.
void batch_model_free(batch_model* model);

// (count, cumulative) of symbol s for coding.
inline void batch_model_lookup(const batch_model* model, int s, uint32_t* count,
                               uint32_t* cumulative) {
    *cumulative = model->cumulative[s];
    *count = static_cast<uint32_t>(model->cumulative[s + 1] - model->cumulative[s]);
}

// The update after symbol s was coded.
inline void batch_model_count(batch_model* model, int s) {
    if (model->until_rebuild <= 0) {
        batch_model_rebuild(model);
    }
    --model->until_rebuild;
    model->collected[s] = static_cast<uint16_t>(model->collected[s] + model->step);
}

// Decoding only: the symbol whose interval holds `target`. A target at or
// beyond the total (damaged input) is treated as total - 1.
inline int batch_model_find(const batch_model* model, uint32_t target) {
    uint32_t top = model->cumulative[model->symbols];
    if (target >= top) {
        target = top - 1;
    }
    uint32_t j = target >> model->search_shift;
    int lo = model->search_table[j];
    int hi = model->search_table[j + 1] + 1;
    while (lo + 1 < hi) {
        int mid = (lo + hi) / 2;
        if (target < model->cumulative[mid]) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return lo;
}

// Decoding without the target's division: the symbol s with
// cumulative[s] * scale <= low < cumulative[s + 1] * scale, which is the
// symbol batch_model_find gives for low / scale. `low` must lie below
// total * scale. Made for the small alphabets: N = model->symbols, counted
// without branches.
template <int N>
QELP_ALWAYS_INLINE int batch_model_find_scaled(const batch_model* model, uint32_t low, uint32_t scale) {
    const uint16_t* cumulative = model->cumulative;
    int s = 0;
#pragma GCC unroll 32
    for (int k = 1; k < N; ++k) {
        s += low >= cumulative[k] * scale ? 1 : 0;
    }
    return s;
}

#endif
