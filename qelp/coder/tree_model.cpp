/*
 * Builds, halves and frees the two-level count table that the header's inline functions search and
 * adjust in place. The counts array is the master copy; partial_sums and total are derived from it
 * by tree_model_build, which a successful init and every halving run last.
 */
#include "coder/tree_model.h"

#include <cstdlib>

#include "coder/coder_alloc.h"

bool tree_model_init(tree_model* model, int symbols, int limit, int step) {
    // Cleared before the first failure return, so tree_model_free may follow a failed init.
    model->counts = nullptr;
    model->partial_sums = nullptr;
    if (symbols < 1 || symbols > tree_max_symbols) {
        model->symbols = 0;
        return false;
    }
    model->symbols = symbols;
    // Halving never takes a count below 1, so the limit must leave room above one per symbol.
    model->limit = limit < 2 * symbols ? 2 * symbols : limit;
    model->step = step < 1 ? 1 : step;
    int top = 1;
    while (top * 2 <= symbols) {
        top *= 2;
    }
    model->top_bit = top;
    model->counts = coder_alloc_u16(static_cast<size_t>(symbols));
    model->partial_sums = coder_alloc_u16(tree_sum_entries);
    if (model->counts == nullptr || model->partial_sums == nullptr) {
        tree_model_free(model);
        return false;
    }
    for (int s = 0; s < symbols; ++s) {
        model->counts[s] = 1;
    }
    tree_model_build(model);
    return true;
}

void tree_model_free(tree_model* model) {
    std::free(model->counts);
    std::free(model->partial_sums);
    model->counts = nullptr;
    model->partial_sums = nullptr;
    model->symbols = 0;
}

void tree_model_build(tree_model* model) {
    uint16_t* sums = model->partial_sums;
    int total = 0;
    for (int block = 0; block < tree_max_symbols / tree_block; ++block) {
        uint32_t block_sum = 0;
        for (int s = block * tree_block; s < (block + 1) * tree_block; ++s) {
            uint16_t live = 0;
            // Entries past the last symbol become 0 too, since searches read whole blocks of 16.
            if (s < model->symbols && (model->counts[s] & tree_excluded) == 0) {
                live = model->counts[s];
            }
            sums[s] = live;
            block_sum += live;
        }
        sums[tree_blocks_at + block] = static_cast<uint16_t>(block_sum);
        total += static_cast<int>(block_sum);
    }
    model->total = total;
}

void tree_model_halve(tree_model* model) {
    for (int s = 0; s < model->symbols; ++s) {
        uint16_t c = model->counts[s];
        // Rounding up keeps 1 at 1, so no symbol loses its interval; 5 becomes 3, and 0x8005
        // becomes 0x8003.
        model->counts[s] = static_cast<uint16_t>((c & tree_excluded) | (((c & 0x7FFFu) + 1) >> 1));
    }
    tree_model_build(model);
}
