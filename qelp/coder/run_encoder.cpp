#include <cassert>

#include "coder/range_coder.h"
#include "coder/run_coder.h"
#include "coder/run_length.h"
#include "coder/run_state.h"

namespace {

void encode_source(int s) {
    uint32_t* counts = run_state.source_counts;
    uint32_t cumulative = 0;
    for (int i = 0; i < s; ++i) {
        cumulative += counts[i];
    }
    rc_encode_pow2(counts[s], cumulative, 6);
    counts[s] += 6;
}

void encode_from_list(int p, list_cursor at) {
    run_coder_state& st = run_state;
    encode_source(source_list);
    uint32_t count;
    uint32_t cumulative;
    batch_model_lookup(&st.position_model, p, &count, &cumulative);
    rc_encode_pow2(count, cumulative, 10);
    batch_model_count(&st.position_model, p);
    list_unlink(at);
    --st.list_count;
    --st.list_valid;
}

void encode_from_tree(uint8_t c) {
    run_coder_state& st = run_state;
    encode_source(source_tree);
    uint32_t count;
    uint32_t cumulative;
    tree_model_lookup(&st.byte_tree, c, &count, &cumulative);
    rc_encode(count, cumulative, static_cast<uint32_t>(st.byte_tree.total));
    tree_model_count_and_exclude(&st.byte_tree, c);
}

// A byte not in the window: from the front of the recent list if it is
// there (validating entries on the way), else from the byte tree.
int encode_new_byte(uint8_t c) {
    run_coder_state& st = run_state;
    const recent_entry* list = st.recent_list;
    list_cursor at = {list_no_slot, st.list_head};
    if (st.list_valid >= list_search_depth) {
        for (uint32_t p = 0; p < list_search_depth; ++p) {
            if (list[at.slot].byte == c) {
                encode_from_list(static_cast<int>(p), at);
                return source_list;
            }
            at.prev = at.slot;
            at.slot = list[at.slot].link;
        }
        list_demote();
    } else {
        for (uint32_t p = 0; p < st.list_valid; ++p) {
            if (list[at.slot].byte == c) {
                encode_from_list(static_cast<int>(p), at);
                return source_list;
            }
            at.prev = at.slot;
            at.slot = list[at.slot].link;
        }
        uint32_t limit = st.list_count < list_search_depth ? st.list_count : list_search_depth;
        while (st.list_valid < limit) {
            list_cursor before = at;
            if (!list_validation_step(&at)) {
                break;
            }
            // The step moved `at` past the entry it validated.
            list_cursor validated = {before.prev, at.prev};
            if (list[validated.slot].byte == c) {
                encode_from_list(static_cast<int>(st.list_valid - 1), validated);
                return source_list;
            }
            limit = st.list_count < list_search_depth ? st.list_count : list_search_depth;
        }
    }
    encode_from_tree(c);
    return source_tree;
}

}  // namespace

void encode_run(uint8_t c, uint32_t length) {
    assert(length >= 1 && length < run_length_limit);
    run_coder_state& st = run_state;
    run_record* ring = st.ring;
    uint8_t home = st.byte_home[c];
    uint8_t n_index = ring[st.window_newest].newer;
    run_record& n = ring[n_index];
    if (home < window_records) {
        run_record& r = ring[home];
        encode_source(source_window);
        // Window bytes are ordered by the recency of their representatives,
        // newest first; the last run's byte is left out of the total.
        uint32_t above = 0;
        for (uint8_t k = r.newer; k != st.window_newest; k = ring[k].newer) {
            above += ring[k].weight;
        }
        rc_encode(r.weight, above, st.window_total - ring[st.window_newest].weight);
        n.source = source_window;
        uint8_t cls = encode_run_length(&st.length_models[r.share], length);
        n.share = cls;
        n.weight = static_cast<uint8_t>(cls + r.weight);
        r.weight = 0;
    } else {
        n.source = static_cast<uint8_t>(encode_new_byte(c));
        uint8_t cls = encode_run_length(&st.length_models[0], length);
        n.share = cls;
        n.weight = cls;
    }
    st.window_newest = n_index;
    retire_run(c);
}
