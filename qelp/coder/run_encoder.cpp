#include <cassert>
#include <cstring>


#include "coder/range_coder.h"
#include "coder/run_coder.h"
#include "coder/run_length.h"
#include "coder/run_state.h"

namespace {

QELP_ALWAYS_INLINE void encode_source(run_coder_state& st, rc_encoder_regs& e, int s) {
    uint32_t* counts = st.source_counts;
    uint32_t cumulative = (s >= 1 ? counts[0] : 0) + (s >= 2 ? counts[1] : 0);
    rc_encode_pow2(e, counts[s], cumulative, 6);
    counts[s] += 6;
}

// A symbol to code after the source: of 2^bits, or of `total` when bits is 0.
struct pending_symbol {
    uint32_t count;
    uint32_t cumulative;
    uint32_t total;
    unsigned bits;
};

void take_from_list(run_coder_state& st, uint32_t p, pending_symbol* symbol) {
    batch_model_lookup(&st.position_model, static_cast<int>(p), &symbol->count, &symbol->cumulative);
    symbol->bits = 10;
    batch_model_count(&st.position_model, static_cast<int>(p));
    list_remove_at(st, p);
    --st.list_valid;
}

void take_from_tree(run_coder_state& st, uint8_t c, pending_symbol* symbol) {
    tree_model_lookup(&st.byte_tree, c, &symbol->count, &symbol->cumulative);
    symbol->total = static_cast<uint32_t>(st.byte_tree.total);
    symbol->bits = 0;
    tree_model_count_and_exclude(&st.byte_tree, c);
}

// A byte not in the window: from the front of the recent list if it is
// there (validating entries on the way), else from the byte tree. Makes the
// model and list updates and returns the source; the caller codes the
// source and then *symbol (neither coding touches the models).
int take_new_byte(run_coder_state& st, uint8_t c, pending_symbol* symbol) {
    if (st.list_valid >= list_search_depth) {
        // The validated entries are exactly the bytes whose home is
        // home_listed: for any other byte the search would find nothing.
        if (st.byte_home[c] == home_listed) {
            uint32_t p = list_find_front(st, c, list_search_depth);
            if (p < list_search_depth) {
                take_from_list(st, p, symbol);
                return source_list;
            }
        }
        list_demote(st);
    } else {
        uint32_t p = list_find_front(st, c, st.list_valid);
        if (p < st.list_valid) {
            take_from_list(st, p, symbol);
            return source_list;
        }
        uint32_t limit = st.list_count < list_search_depth ? st.list_count : list_search_depth;
        while (st.list_valid < limit) {
            if (!list_validation_step(st)) {
                break;
            }
            if (st.front_bytes[st.list_valid - 1] == c) {
                take_from_list(st, st.list_valid - 1, symbol);
                return source_list;
            }
            limit = st.list_count < list_search_depth ? st.list_count : list_search_depth;
        }
    }
    take_from_tree(st, c, symbol);
    return source_tree;
}

}  // namespace

namespace {

QELP_ALWAYS_INLINE void encode_one_run(run_coder_state& st, rc_encoder_regs& e, uint8_t c, uint32_t length) {
    assert(length >= 1 && length < run_length_limit);
    run_record* ring = st.ring;
    const uint32_t newest = st.window_newest;
    const uint32_t home = st.byte_home[c];
    const uint8_t n_index = ring_newer(newest);
    run_record& n = ring[n_index];
    if (home < window_records) {
        run_record& r = ring[home];
        encode_source(st, e, source_window);
        // Window bytes are ordered by the recency of their representatives,
        // newest first; the last run's byte is left out of the total. At the
        // first run r is the newest record itself and all others are above.
        uint32_t above = ring_weights_between(st.weights, home, newest);
        rc_encode(e, st.weights[home], above, st.window_total - st.weights[newest]);
        n.source = source_window;
        uint8_t cls = encode_run_length(e, &st.length_models[r.share], length);
        n.share = cls;
        set_weight(st, n_index, cls + st.weights[home]);
        set_weight(st, home, 0);
    } else {
        pending_symbol symbol;
        int source = take_new_byte(st, c, &symbol);
        encode_source(st, e, source);
        if (symbol.bits != 0) {
            rc_encode_pow2(e, symbol.count, symbol.cumulative, symbol.bits);
        } else {
            rc_encode(e, symbol.count, symbol.cumulative, symbol.total);
        }
        n.source = static_cast<uint8_t>(source);
        uint8_t cls = encode_run_length(e, &st.length_models[0], length);
        n.share = cls;
        set_weight(st, n_index, cls);
    }
    st.window_newest = n_index;
    retire_run(st, c);
}

inline uint64_t load_u64(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Index of the nonzero byte of lowest address in `word` (which is nonzero).
inline uint32_t first_set_byte(uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return static_cast<uint32_t>(__builtin_clzll(word)) >> 3;
#else
    return static_cast<uint32_t>(__builtin_ctzll(word)) >> 3;
#endif
}

// End of the run of `value` that starts at `start`: eight bytes at a time
// while they lie inside the block, then byte by byte up to the sentinel at n.
inline uint32_t run_end(const uint8_t* block, uint32_t start, uint32_t n, uint8_t value) {
    const uint64_t pattern = 0x0101010101010101ull * value;
    uint32_t end = start + 1;
    while (end + 8 <= n) {
        uint64_t differ = load_u64(block + end) ^ pattern;
        if (differ != 0) {
            return end + first_set_byte(differ);
        }
        end += 8;
    }
    while (block[end] == value) {
        ++end;
    }
    return end;
}

}  // namespace

void encode_run(run_coder_state& st, uint8_t c, uint32_t length) {
    rc_encoder_regs e = rc_encoder_load(st.coder);
    encode_one_run(st, e, c, length);
    rc_encoder_store(st.coder, e);
}

void encode_block_runs(run_coder_state& st, uint8_t* block, uint32_t n) {
    if (n == 0) {
        return;
    }
    // A sentinel that differs from the last byte ends the last run at n
    // without a bounds test in the scan.
    block[n] = static_cast<uint8_t>(~block[n - 1]);
    rc_encoder_regs e = rc_encoder_load(st.coder);
    uint32_t start = 0;
    while (start < n) {
        uint8_t value = block[start];
        uint32_t end = run_end(block, start, n, value);
        encode_one_run(st, e, value, end - start);
        if (start == 0) {
            end_first_run(st);
        }
        start = end;
    }
    rc_encoder_store(st.coder, e);
}
