#include "coder/run_state.h"

#include <cassert>
#include <cstring>

void run_free_models(run_coder_state& st) {
    tree_model_free(&st.byte_tree);
    batch_model_free(&st.position_model);
    for (batch_model& model : st.length_models) {
        batch_model_free(&model);
    }
}

void run_state_init(run_coder_state& st, byte_io* io) {
    std::memset(static_cast<void*>(&st), 0, sizeof st);
    st.coder.io = io;
}

bool run_setup(run_coder_state& st, bool encoding) {
    // A block abandoned halfway (an error path intercepted by a test) may
    // still hold its tables.
    run_free_models(st);
    st.encoding = encoding;
    st.damaged = false;
    if (!tree_model_init(&st.byte_tree, 256, 10240, 2)) {
        return false;
    }
    std::memset(st.byte_home, home_tree, sizeof st.byte_home);

    // The window starts as 31 fictitious runs of the bytes 30 down to 0, the
    // last of them (record 30) standing for the run before the block.
    for (int k = 0; k < window_records; ++k) {
        run_record& r = st.ring[k];
        r.byte = 0;
        set_weight(st, k, 0);
        r.share = 1;
        r.source = 0;
    }
    for (int k = 0; k <= 30; ++k) {
        run_record& r = st.ring[k];
        r.byte = static_cast<uint8_t>(30 - k);
        set_weight(st, k, 1);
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
    std::memset(st.front_slots, 0, sizeof st.front_slots);
    std::memset(st.front_bytes, 0, sizeof st.front_bytes);
    for (uint32_t pos = 0; pos < 40; ++pos) {
        st.front_slots[pos] = static_cast<uint16_t>(39 - pos);
        st.front_bytes[pos] = static_cast<uint8_t>(71 - pos);
    }

    // The decoder searches these models without tables.
    bool held = batch_model_init(&st.position_model, 20, 10, 400, encoding, false);
    for (batch_model& model : st.length_models) {
        held = batch_model_init(&model, 7, 10, 150, encoding, false) && held;
    }
    return held;
}

namespace {

// The mirror's shifts, as whole-vector moves: they run on every push and
// removal.
#if defined(__SSE2__)
inline __m128i load_at(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store_at(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
#endif

// Moves positions 0 .. list_front - 2 one place back.
void mirror_open_front(run_coder_state& st) {
#if defined(__SSE2__)
    const __m128i s0 = load_at(st.front_slots), s1 = load_at(st.front_slots + 8);
    const __m128i s2 = load_at(st.front_slots + 16), s3 = load_at(st.front_slots + 24);
    const __m128i b0 = load_at(st.front_bytes), b1 = load_at(st.front_bytes + 16);
    store_at(st.front_slots + 1, s0);
    store_at(st.front_slots + 9, s1);
    store_at(st.front_slots + 17, s2);
    store_at(st.front_slots + 25, s3);
    store_at(st.front_bytes + 1, b0);
    store_at(st.front_bytes + 17, b1);
#else
    std::memmove(st.front_slots + 1, st.front_slots, (list_front - 1) * sizeof st.front_slots[0]);
    std::memmove(st.front_bytes + 1, st.front_bytes, list_front - 1);
#endif
}

// Moves positions pos + 1 .. list_front - 1 one place forward (pos <=
// list_search_depth; what lands behind position list_front - 1 is spare).
void mirror_close_gap(run_coder_state& st, uint32_t pos) {
#if defined(__SSE2__)
    uint16_t* slots = st.front_slots + pos;
    const __m128i s0 = load_at(slots + 1), s1 = load_at(slots + 9);
    const __m128i s2 = load_at(slots + 17), s3 = load_at(slots + 25);
    store_at(slots, s0);
    store_at(slots + 8, s1);
    store_at(slots + 16, s2);
    store_at(slots + 24, s3);
    uint8_t* bytes = st.front_bytes + pos;
    const __m128i b0 = load_at(bytes + 1), b1 = load_at(bytes + 17);
    store_at(bytes, b0);
    store_at(bytes + 16, b1);
#else
    std::memmove(st.front_slots + pos, st.front_slots + pos + 1,
                 (list_front - 1 - pos) * sizeof st.front_slots[0]);
    std::memmove(st.front_bytes + pos, st.front_bytes + pos + 1, list_front - 1 - pos);
#endif
}

}  // namespace

uint32_t list_slot_at(run_coder_state& st, uint32_t pos) {
    if (pos < list_front) {
        return st.front_slots[pos];
    }
    uint32_t slot = st.front_slots[list_front - 1];
    for (uint32_t i = list_front - 1; i < pos; ++i) {
        slot = st.recent_list[slot].link;
    }
    return slot;
}

void list_remove_at(run_coder_state& st, uint32_t pos) {
    assert(pos < st.list_count && pos < list_front);
    const uint32_t slot = st.front_slots[pos];
    const uint32_t next = st.recent_list[slot].link;
    // The entry that moves into the mirror's last place, read before the
    // unlinking (it is `next` when the removed entry is that last place).
    const uint32_t beyond = st.recent_list[st.front_slots[list_front - 1]].link;
    if (pos == 0) {
        st.list_head = next;
    } else {
        st.recent_list[st.front_slots[pos - 1]].link = next;
    }
    st.recent_list[slot].link = list_free_link;
    --st.list_count;
    mirror_close_gap(st, pos);
    if (st.list_count >= list_front) {
        st.front_slots[list_front - 1] = static_cast<uint16_t>(beyond);
        st.front_bytes[list_front - 1] = static_cast<uint8_t>(st.recent_list[beyond].byte);
    }
}

bool list_validation_step(run_coder_state& st) {
    assert(st.list_valid < list_search_depth);
    while (st.list_count > st.list_valid) {
        const uint32_t b = st.front_bytes[st.list_valid];
        if (st.byte_home[b] == home_tree) {
            tree_model_exclude(&st.byte_tree, static_cast<int>(b));
            st.byte_home[b] = home_listed;
            ++st.list_valid;
            return true;
        }
        // Stale: the byte is back in the window or has a newer entry.
        list_remove_at(st, st.list_valid);
    }
    return false;
}

void list_validate_below(run_coder_state& st, uint32_t limit) {
    while (st.list_valid < limit && list_validation_step(st)) {
    }
}

void list_demote(run_coder_state& st) {
    if (st.list_valid <= list_search_depth) {
        return;
    }
    const uint32_t mirrored = st.list_valid < list_front ? st.list_valid : list_front;
    for (uint32_t pos = list_search_depth; pos < mirrored; ++pos) {
        const uint32_t b = st.front_bytes[pos];
        st.byte_home[b] = home_tree;
        tree_model_include(&st.byte_tree, static_cast<int>(b));
    }
    uint32_t slot = st.front_slots[list_front - 1];
    for (uint32_t pos = mirrored; pos < st.list_valid; ++pos) {
        slot = st.recent_list[slot].link;
        const uint32_t b = st.recent_list[slot].byte;
        st.byte_home[b] = home_tree;
        tree_model_include(&st.byte_tree, static_cast<int>(b));
    }
    st.list_valid = list_search_depth;
}

void list_push(run_coder_state& st, uint32_t b) {
    uint32_t slot = (st.list_head + 1) % list_slots;
    recent_entry& entry = st.recent_list[slot];
    if (entry.link == list_free_link) {
        ++st.list_count;
        ++st.list_valid;
    } else if (st.list_count == st.list_valid) {
        // The slot holds the oldest entry, the list's last: dropped.
        st.byte_home[entry.byte] = home_tree;
        tree_model_include(&st.byte_tree, static_cast<int>(entry.byte));
    } else {
        ++st.list_valid;
    }
    entry.byte = b;
    entry.link = st.list_head;
    st.list_head = slot;
    st.byte_home[b] = home_listed;
    // A dropped last entry inside the mirror falls behind its used part.
    mirror_open_front(st);
    st.front_slots[0] = static_cast<uint16_t>(slot);
    st.front_bytes[0] = static_cast<uint8_t>(b);
}
