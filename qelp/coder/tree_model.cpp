#include "coder/tree_model.h"

#include <cstdlib>

#include "coder/coder_alloc.h"

void tree_model_init(tree_model* model, int symbols, int limit, int step, bool for_encoding) {
    model->symbols = symbols;
    model->limit = limit < 2 * symbols ? 2 * symbols : limit;
    model->step = step < 1 ? 1 : step;
    int top = 1;
    while (top * 2 <= symbols) {
        top *= 2;
    }
    model->top_bit = top;
    model->counts = coder_alloc_u16(static_cast<size_t>(symbols), for_encoding);
    model->partial_sums = coder_alloc_u16(static_cast<size_t>(symbols) + 1, for_encoding);
    for (int s = 0; s < symbols; ++s) {
        model->counts[s] = 1;
    }
    tree_model_build(model);
}

void tree_model_free(tree_model* model) {
    std::free(model->counts);
    std::free(model->partial_sums);
    model->counts = nullptr;
    model->partial_sums = nullptr;
    model->symbols = 0;
}

void tree_model_build(tree_model* model) {
    const int n = model->symbols;
    uint16_t* sums = model->partial_sums;
    sums[0] = 0;  // read, never taken, by the descent beyond n
    int total = 0;
    for (int width = 1; width <= n; width *= 2) {
        for (int i = width; i <= n; i += 2 * width) {
            uint16_t c = model->counts[i - 1];
            uint16_t sum = 0;
            if ((c & tree_excluded) == 0) {
                sum = c;
                total += c;
            }
            for (int d = width / 2; d >= 1; d /= 2) {
                sum = static_cast<uint16_t>(sum + sums[i - d]);
            }
            sums[i] = sum;
        }
    }
    model->total = total;
}

void tree_model_halve(tree_model* model) {
    for (int s = 0; s < model->symbols; ++s) {
        uint16_t c = model->counts[s];
        model->counts[s] = static_cast<uint16_t>((c & tree_excluded) | (((c & 0x7FFFu) + 1) >> 1));
    }
    tree_model_build(model);
}

// Adds `amount` (16-bit wrap-around) to every partial sum covering s.
static void add_along_path(tree_model* model, int s, int amount) {
    const unsigned n = static_cast<unsigned>(model->symbols);
    uint16_t* sums = model->partial_sums;
    for (unsigned i = static_cast<unsigned>(s) + 1; i <= n; i = (i | (i - 1)) + 1) {
        sums[i] = static_cast<uint16_t>(sums[i] + amount);
    }
}

void tree_model_count_and_exclude(tree_model* model, int s) {
    uint16_t old = model->counts[s];
    model->counts[s] = static_cast<uint16_t>((old + model->step) | tree_excluded);
    model->total -= old;
    if (model->total <= model->limit) {
        add_along_path(model, s, -old);
    } else {
        tree_model_halve(model);
    }
}

void tree_model_exclude(tree_model* model, int s) {
    uint16_t old = model->counts[s];
    model->total -= old;
    if (model->total <= model->limit) {
        add_along_path(model, s, -old);
    } else {
        tree_model_halve(model);  // s still counts as included here
    }
    model->counts[s] = static_cast<uint16_t>(model->counts[s] | tree_excluded);
}

void tree_model_include(tree_model* model, int s) {
    uint16_t c = static_cast<uint16_t>(model->counts[s] & 0x7FFFu);
    model->counts[s] = c;
    model->total += c;
    if (model->total <= model->limit) {
        add_along_path(model, s, c);
    } else {
        tree_model_halve(model);
    }
}
