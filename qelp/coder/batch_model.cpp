/*
 * Keeps two tables per model: cumulative, which the coder reads, and collected, which gathers
 * counts for the next rebuild. A full rebuild turns collected into cumulative, halves the counts,
 * and spreads the amount removed over the coming updates, so that collected adds up to the total
 * again when the next full rebuild is due.
 */
#include "coder/batch_model.h"

#include <cstdlib>

#include "coder/coder_alloc.h"

bool batch_model_init(batch_model* model, int symbols, int total_bits,
                      int interval_goal, bool for_encoding, bool with_search_table) {
    model->symbols = symbols;
    model->interval_goal = interval_goal;
    // Keeps the top seven bits of a target: with 12 total bits the shift is 5, and targets 0-4095
    // fall into entries 0-127.
    model->search_shift = total_bits > 7 ? total_bits - 7 : 0;
    model->total_lost = false;
    model->lost_total = 0;
    model->search_table = nullptr;
    model->cumulative = coder_alloc_u16(static_cast<size_t>(symbols) + 1);
    model->collected = coder_alloc_u16(static_cast<size_t>(symbols) + 1);
    if (model->cumulative == nullptr || model->collected == nullptr) {
        batch_model_free(model);
        return false;
    }
    // The total is kept only here, so it must be set before batch_model_reset reads it.
    model->cumulative[symbols] = static_cast<uint16_t>(1u << total_bits);
    model->cumulative[0] = 0;
    model->collected[symbols] = 0;
    if (!for_encoding && with_search_table) {
        model->search_table = coder_alloc_u16(129);
        if (model->search_table == nullptr) {
            batch_model_free(model);
            return false;
        }
        // A fixed upper bound for targets in entry 127, since batch_model_find also reads the
        // entry after the target's own.
        model->search_table[128] = static_cast<uint16_t>(symbols - 1);
    }
    batch_model_reset(model);
    return true;
}

void batch_model_reset(batch_model* model) {
    const int n = model->symbols;
    const int total = model->cumulative[n];
    model->interval = (n >> 4) | 2;
    model->late_updates = 0;
    for (int s = 0; s < n; ++s) {
        // The first symbols take the remainder: a total of 128 over 6 symbols gives 22, 22, 21,
        // 21, 21, 21.
        model->collected[s] = static_cast<uint16_t>(total / n + (s < total % n ? 1 : 0));
    }
    batch_model_rebuild(model);
}

void batch_model_rebuild(batch_model* model) {
    // Second part of an interval: the tables stay as they are, and the remaining counts add one
    // more each to use up the division's remainder.
    if (model->late_updates != 0) {
        ++model->step;
        model->until_rebuild = model->late_updates;
        model->late_updates = 0;
        return;
    }
    if (model->interval_goal > model->interval) {
        model->interval *= 2;
        if (model->interval > model->interval_goal) {
            model->interval = model->interval_goal;
        }
    }
    const int n = model->symbols;
    const int total = model->cumulative[n];
    int running = total;
    for (int s = n - 1; s >= 1; --s) {
        running -= model->collected[s];
        model->cumulative[s] = static_cast<uint16_t>(running);
    }
    if (running != model->collected[0] && !model->total_lost) {
        model->total_lost = true;
        model->lost_total = running;
    }
    int sum = 0;
    for (int s = 0; s < n; ++s) {
        // Halving lets older counts fade, and the set low bit keeps each count above zero, so no
        // symbol loses its coding interval.
        model->collected[s] = static_cast<uint16_t>((model->collected[s] >> 1) | 1);
        sum += model->collected[s];
    }
    const int missing = total - sum;
    // step * interval + late_updates equals missing: 62 over an interval of 4 gives two counts of
    // 15, then two of 16.
    model->step = missing / model->interval;
    model->late_updates = missing % model->interval;
    model->until_rebuild = model->interval - model->late_updates;
    if (model->search_table) {
        const int shift = model->search_shift;
        // Going downwards leaves the lowest symbol in an entry that several share, which is where
        // batch_model_find must start.
        for (int s = n - 1; s >= 0; --s) {
            int first = model->cumulative[s] >> shift;
            int last = (model->cumulative[s + 1] - 1) >> shift;
            for (int j = first; j <= last; ++j) {
                model->search_table[j] = static_cast<uint16_t>(s);
            }
        }
    }
}

void batch_model_free(batch_model* model) {
    std::free(model->cumulative);
    std::free(model->collected);
    std::free(model->search_table);
    model->cumulative = nullptr;
    model->collected = nullptr;
    model->search_table = nullptr;
}
