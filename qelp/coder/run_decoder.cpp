#include "coder/range_coder.h"
#include "coder/run_coder.h"
#include "coder/run_length.h"
#include "coder/run_state.h"

namespace {

int decode_source() {
    uint32_t* counts = run_state.source_counts;
    uint32_t t = decode_bounded(rc_decode_target_pow2(6), 64);
    int s;
    uint32_t cumulative;
    if (t < counts[0]) {
        s = 0;
        cumulative = 0;
    } else if (t < counts[0] + counts[1]) {
        s = 1;
        cumulative = counts[0];
    } else {
        s = 2;
        cumulative = counts[0] + counts[1];
    }
    rc_consume(counts[s], cumulative);
    counts[s] += 6;
    return s;
}

// The byte of a run coded from the window. Returns the representative.
uint8_t decode_window_choice() {
    run_coder_state& st = run_state;
    const run_record* ring = st.ring;
    uint32_t total = st.window_total - ring[st.window_newest].weight;
    if (total == 0 || total > 0xFFFF) {
        st.damaged = true;
        return st.window_newest;
    }
    uint32_t t = decode_bounded(rc_decode_target(total), total);
    uint8_t r = ring[st.window_newest].older;
    uint32_t sum = ring[r].weight;
    // The weights met add up to the total within one lap of the ring (the
    // first run of a block reaches the newest record itself).
    for (int steps = 1; t >= sum; ++steps) {
        if (steps >= window_records) {
            st.damaged = true;
            return r;
        }
        r = ring[r].older;
        sum += ring[r].weight;
    }
    rc_consume(ring[r].weight, sum - ring[r].weight);
    return r;
}

// What the caller gets for a corrupt block: a length it must reject.
void report_damage(uint8_t* c, uint32_t* length) {
    run_state.damaged = true;
    *c = 0;
    *length = run_length_damaged;
}

}  // namespace

void decode_run(uint8_t* c, uint32_t* length) {
    run_coder_state& st = run_state;
    if (st.damaged) {
        report_damage(c, length);
        return;
    }
    run_record* ring = st.ring;
    int source = decode_source();
    uint8_t byte;
    if (source == source_window) {
        uint8_t r_index = decode_window_choice();
        if (st.damaged) {
            report_damage(c, length);
            return;
        }
        run_record& r = ring[r_index];
        uint8_t n_index = ring[st.window_newest].newer;
        run_record& n = ring[n_index];
        st.window_newest = n_index;
        n.source = source_window;
        uint8_t cls = decode_run_length(&st.length_models[r.share], length);
        n.share = cls;
        n.weight = static_cast<uint8_t>(cls + r.weight);
        r.weight = 0;
        byte = r.byte;
    } else {
        if (source == source_list) {
            uint32_t p = static_cast<uint32_t>(decode_batch_symbol(&st.position_model));
            if (st.list_valid <= p) {
                list_validate_below(p + 1);
            }
            if (st.list_valid <= p) {
                report_damage(c, length);  // the position lies beyond the list
                return;
            }
            list_cursor at = list_seek(p);
            byte = static_cast<uint8_t>(st.recent_list[at.slot].byte);
            list_unlink(at);
            --st.list_count;
            --st.list_valid;
        } else {
            if (st.list_valid > list_search_depth) {
                list_demote();
            } else {
                list_validate_below(st.list_count < list_search_depth ? st.list_count
                                                                      : list_search_depth);
            }
            tree_model& tree = st.byte_tree;
            if (tree.total <= 0) {
                report_damage(c, length);
                return;
            }
            uint32_t total = static_cast<uint32_t>(tree.total);
            uint32_t t = decode_bounded(rc_decode_target(total), total);
            int symbol = tree_model_find(&tree, t);
            uint32_t count;
            uint32_t cumulative;
            tree_model_lookup(&tree, symbol, &count, &cumulative);
            rc_consume(count, cumulative);
            tree_model_count_and_exclude(&tree, symbol);
            byte = static_cast<uint8_t>(symbol);
        }
        uint8_t n_index = ring[st.window_newest].newer;
        run_record& n = ring[n_index];
        st.window_newest = n_index;
        n.source = static_cast<uint8_t>(source);
        uint8_t cls = decode_run_length(&st.length_models[0], length);
        n.share = cls;
        n.weight = cls;
    }
    retire_run(byte);
    // A complete block never makes the decoder read past the end of input.
    if (st.damaged || rc_read_past_end()) {
        report_damage(c, length);
        return;
    }
    *c = byte;
}
