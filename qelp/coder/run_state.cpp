#include "coder/run_state.h"

#include <cstring>

run_coder_state run_state = {};

void run_free_models() {
    run_coder_state& st = run_state;
    tree_model_free(&st.byte_tree);
    batch_model_free(&st.position_model);
    for (batch_model& model : st.length_models) {
        batch_model_free(&model);
    }
}

void run_state_reset() {
    run_free_models();
    run_state = run_coder_state{};
}

void run_setup(bool encoding) {
    run_coder_state& st = run_state;
    // A block abandoned halfway (an error path intercepted by a test) may
    // still hold its tables.
    run_free_models();
    st.encoding = encoding;
    st.damaged = false;
    tree_model_init(&st.byte_tree, 256, 10240, 2, encoding);
    std::memset(st.byte_home, home_tree, sizeof st.byte_home);

    // The window starts as 31 fictitious runs of the bytes 30 down to 0, the
    // last of them (record 30) standing for the run before the block.
    for (int k = 0; k < window_records; ++k) {
        run_record& r = st.ring[k];
        r.byte = 0;
        st.weights[k] = 0;
        r.share = 1;
        r.source = 0;
    }
    for (int k = 0; k <= 30; ++k) {
        run_record& r = st.ring[k];
        r.byte = static_cast<uint8_t>(30 - k);
        st.weights[k] = 1;
        st.byte_home[30 - k] = static_cast<uint8_t>(k);
        tree_model_exclude(&st.byte_tree, 30 - k);
    }
    st.window_newest = 30;
    st.window_fade = 25;
    st.window_total = 32;

    st.source_counts[0] = 41;
    st.source_counts[1] = 8;
    st.source_counts[2] = 15;
    st.ring[0].source = st.ring[1].source = st.ring[25].source = st.ring[26].source = 2;
    st.ring[2].source = st.ring[27].source = 1;

    // Recent list: 71, 70, ..., 32 from the front, none validated. Slot 0's
    // link only has to mark it as used; it is never followed.
    for (int i = 0; i < list_slots; ++i) {
        st.recent_list[i].byte = 0;
        st.recent_list[i].link = list_free_link;
    }
    for (uint32_t i = 0; i < 40; ++i) {
        st.recent_list[i].byte = i + 32;
        st.recent_list[i].link = i == 0 ? list_slots - 1 : i - 1;
    }
    st.list_head = 39;
    st.list_count = 40;
    st.list_valid = 0;

    // The decoder searches these models without tables.
    batch_model_init(&st.position_model, 20, 10, 400, encoding, false);
    for (batch_model& model : st.length_models) {
        batch_model_init(&model, 7, 10, 150, encoding, false);
    }
}

list_cursor list_seek(uint32_t pos) {
    const run_coder_state& st = run_state;
    list_cursor at = {list_no_slot, st.list_head};
    for (uint32_t i = 0; i < pos; ++i) {
        at.prev = at.slot;
        at.slot = st.recent_list[at.slot].link;
    }
    return at;
}

void list_unlink(list_cursor at) {
    run_coder_state& st = run_state;
    uint32_t next = st.recent_list[at.slot].link;
    if (at.prev == list_no_slot) {
        st.list_head = next;
    } else {
        st.recent_list[at.prev].link = next;
    }
    st.recent_list[at.slot].link = list_free_link;
}

bool list_validation_step(list_cursor* at) {
    run_coder_state& st = run_state;
    while (st.list_count > st.list_valid) {
        recent_entry& entry = st.recent_list[at->slot];
        uint32_t next = entry.link;
        if (st.byte_home[entry.byte] == home_tree) {
            tree_model_exclude(&st.byte_tree, static_cast<int>(entry.byte));
            st.byte_home[entry.byte] = home_listed;
            ++st.list_valid;
            at->prev = at->slot;
            at->slot = next;
            return true;
        }
        // Stale: the byte is back in the window or has a newer entry.
        list_unlink(*at);
        --st.list_count;
        at->slot = next;
    }
    return false;
}

void list_validate_below(uint32_t limit) {
    run_coder_state& st = run_state;
    if (st.list_valid >= limit || st.list_valid >= st.list_count) {
        return;
    }
    list_cursor at = list_seek(st.list_valid);
    while (st.list_valid < limit && list_validation_step(&at)) {
    }
}

void list_demote() {
    run_coder_state& st = run_state;
    if (st.list_valid <= list_search_depth) {
        return;
    }
    uint32_t slot = list_seek(list_search_depth).slot;
    for (uint32_t pos = list_search_depth; pos < st.list_valid; ++pos) {
        uint32_t b = st.recent_list[slot].byte;
        st.byte_home[b] = home_tree;
        tree_model_include(&st.byte_tree, static_cast<int>(b));
        slot = st.recent_list[slot].link;
    }
    st.list_valid = list_search_depth;
}

void list_push(uint32_t b) {
    run_coder_state& st = run_state;
    uint32_t slot = (st.list_head + 1) % list_slots;
    recent_entry& entry = st.recent_list[slot];
    if (entry.link == list_free_link) {
        ++st.list_count;
        ++st.list_valid;
    } else if (st.list_count == st.list_valid) {
        st.byte_home[entry.byte] = home_tree;
        tree_model_include(&st.byte_tree, static_cast<int>(entry.byte));
    } else {
        ++st.list_valid;
    }
    entry.byte = b;
    entry.link = st.list_head;
    st.list_head = slot;
    st.byte_home[b] = home_listed;
}
