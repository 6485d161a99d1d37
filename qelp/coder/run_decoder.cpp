#include <cstring>

#include "common/always_inline.h"
#include "coder/range_coder.h"
#include "coder/run_coder.h"
#include "coder/run_length.h"
#include "coder/run_state.h"
#include "sort/unsort_walk.h"
#include "common/byte_io.h"

namespace {

// The source of the next run. The searches compare the code value with the
// scaled cumulative counts instead of dividing it by the scale first.
QELP_ALWAYS_INLINE int decode_source(run_coder_state& st, rc_decoder_regs& d) {
    uint32_t* counts = st.source_counts;
    uint32_t scale = rc_decode_scale_pow2(d, 6);
    uint32_t low = d.low;
    if (__builtin_expect(low >= scale << 6, 0)) {
        st.damaged = true;
        low = scale * 63u;
    }
    uint32_t first = counts[0];
    uint32_t second = counts[1];
    int s = (low >= first * scale ? 1 : 0) + (low >= (first + second) * scale ? 1 : 0);
    uint32_t cumulative = (s >= 1 ? first : 0) + (s >= 2 ? second : 0);
    rc_consume(d, counts[s], cumulative);
    counts[s] += 6;
    return s;
}

// The byte of a run coded from the window. Returns the representative.
QELP_ALWAYS_INLINE uint8_t decode_window_choice(run_coder_state& st, rc_decoder_regs& d) {
    const uint8_t* weights = st.weights;
    const uint32_t newest = st.window_newest;
    uint32_t total = st.window_total - weights[newest];
    if (total == 0 || total > 0xFF) {  // the weights add up to less than 256
        st.damaged = true;
        return static_cast<uint8_t>(newest);
    }
    uint32_t target = decode_bounded(st, rc_decode_target(d, total), total);
    uint32_t before;
    uint32_t r = ring_pick(weights, newest, target, &before);
    if (r >= window_records) {
        st.damaged = true;
        return static_cast<uint8_t>(newest);
    }
    rc_consume(d, weights[r], before);
    return static_cast<uint8_t>(r);
}

QELP_ALWAYS_INLINE uint8_t decode_tree_byte(run_coder_state& st, rc_decoder_regs& d) {
    tree_model& tree = st.byte_tree;
    uint32_t total = static_cast<uint32_t>(tree.total);
    uint32_t t = decode_bounded(st, rc_decode_target(d, total), total);
    uint32_t count;
    uint32_t cumulative;
    int symbol = tree_model_find_interval(&tree, t, &count, &cumulative);
    rc_consume(d, count, cumulative);
    tree_model_count_and_exclude(&tree, symbol);
    return static_cast<uint8_t>(symbol);
}

// Decodes one run into *c and *length and moves the window on; returns false
// (leaving *c and *length unset) when the block is found corrupt.
// The points inside a run at which the decoder calls its `tick`, for work
// to interleave with the decoding.
enum class run_point { source, length };

struct no_tick {
    void operator()(run_point) const {}
};

template <typename Tick>
QELP_ALWAYS_INLINE bool decode_one_run(run_coder_state& st, rc_decoder_regs& d, uint8_t* c, uint32_t* length, Tick&& tick) {
    run_record* ring = st.ring;
    int source = decode_source(st, d);
    tick(run_point::source);
    uint8_t byte;
    if (source == source_window) {
        uint8_t r_index = decode_window_choice(st, d);
        if (st.damaged) {
            return false;
        }
        run_record& r = ring[r_index];
        uint8_t n_index = ring_newer(st.window_newest);
        run_record& n = ring[n_index];
        st.window_newest = n_index;
        n.source = source_window;
        tick(run_point::length);
        uint8_t cls = decode_run_length(st, d, &st.length_models[r.share], length);
        n.share = cls;
        set_weight(st, n_index, cls + st.weights[r_index]);
        set_weight(st, r_index, 0);
        byte = r.byte;
    } else {
        if (source == source_list) {
            uint32_t p = static_cast<uint32_t>(decode_scaled_symbol<20>(st, d, &st.position_model));
            if (st.list_valid <= p) {
                list_validate_below(st, p + 1);
            }
            if (st.list_valid <= p) {
                return false;  // the position lies beyond the list
            }
            byte = st.front_bytes[p];
            list_remove_at(st, p);
            --st.list_valid;
        } else {
            if (st.list_valid > list_search_depth) {
                list_demote(st);
            } else {
                list_validate_below(st, st.list_count < list_search_depth ? st.list_count
                                                                      : list_search_depth);
            }
            if (st.byte_tree.total <= 0) {
                return false;
            }
            byte = decode_tree_byte(st, d);
        }
        uint8_t n_index = ring_newer(st.window_newest);
        run_record& n = ring[n_index];
        st.window_newest = n_index;
        n.source = static_cast<uint8_t>(source);
        tick(run_point::length);
        uint8_t cls = decode_run_length(st, d, &st.length_models[0], length);
        n.share = cls;
        set_weight(st, n_index, cls);
    }
    retire_run(st, byte);
    *c = byte;
    // A complete block never makes the decoder read past the end of input.
    return !st.damaged && d.input_overrun >= 0;
}

}  // namespace

void decode_run(run_coder_state& st, uint8_t* c, uint32_t* length) {
    if (!st.damaged) {
        rc_decoder_regs d = rc_decoder_load(st.coder);
        bool sound = decode_one_run(st, d, c, length, no_tick());
        rc_decoder_store(st.coder, d);
        if (__builtin_expect(sound, 1)) {
            return;
        }
    }
    // What the caller gets for a corrupt block: a length it must reject.
    st.damaged = true;
    *c = 0;
    *length = run_length_damaged;
}

namespace {

// Stores a run; short ones, the most common, as two 8-byte stores while the
// block has room for them (later runs overwrite the excess).
inline void store_run(uint8_t* block, uint32_t at, uint32_t n, uint8_t value, uint32_t length) {
    if (length <= 16 && n - at >= 16) {
        const uint64_t pattern = 0x0101010101010101ull * value;
        std::memcpy(block + at, &pattern, sizeof pattern);
        std::memcpy(block + at + 8, &pattern, sizeof pattern);
        return;
    }
    std::memset(block + at, value, length);
}

// The decoding loop, with or without a walk to make on the way (the
// template leaves the plain loop as it was).
template <bool walking>
QELP_ALWAYS_INLINE bool decode_runs(run_coder_state& st, uint8_t* block, uint32_t n, uint32_t counts[256],
                                    unsort_pending_walk* pending, uint32_t steps_per_run, uint32_t* runs) {
    unsort_pending_walk& walk = *pending;
    if (walking && walk.active) {
        unsort_put_staged(walk, *st.coder.io);  // before the runs overwrite them
    }
    if (st.damaged) {
        return false;
    }
    rc_decoder_regs d = rc_decoder_load(st.coder);
    uint32_t filled = 0;
    uint32_t decoded = 0;
    bool sound = true;
    uint32_t walk_left = walking && walk.active && !walk.damaged ? walk.left : 0;
    // The walk waits on a cache miss at nearly every step. Single steps at
    // points spread through the run (after its source, before its length)
    // let the decoding go on under each miss; steps made in a burst after
    // the run would wait on each other with little decoding left to do
    // meanwhile. The same steps at the same points in every run keep the
    // branches predictable.
    const uint32_t at_source = steps_per_run >= 3 ? 1 : 0;
    const uint32_t at_length = steps_per_run >= 2 ? 1 : 0;
    const uint32_t at_end = steps_per_run - at_source - at_length;
    uint32_t budget = 0;  // steps the output has room for now
    uint8_t* out = nullptr;
    byte_io& io = *st.coder.io;
    auto refill = [&]() {
        size_t room = 0;
        out = io_output_room(io, &room);
        budget = walk_left < room ? walk_left : static_cast<uint32_t>(room);
        // An output that no longer takes bytes ends the walk here: the run
        // is over, however much of it is left.
        if (__builtin_expect(io.failure == qelp_status::write_failed, 0)) {
            walk_left = 0;
            budget = 0;
        }
    };
    auto steps = [&](uint32_t count) QELP_ALWAYS_INLINE_LAMBDA {
        count = count < budget ? count : budget;
        uint32_t row = walk.row;
        uint32_t taken = unsort_walk(out, count, &row, walk.n, walk.successors);
        // Committed and recorded as it goes: a failure while the next
        // input is read finishes the walk from here before it reports.
        out += taken;
        io_commit_output(io, taken);
        budget -= taken;
        walk_left -= taken;
        walk.row = row;
        walk.left = walk_left;
        if (__builtin_expect(taken != count, 0)) {
            walk.damaged = true;
            walk_left = 0;
            budget = 0;
        }
    };
    if (walking && walk_left != 0) {
        refill();
    }
    auto tick = [&](run_point point) QELP_ALWAYS_INLINE_LAMBDA {
        if (walking && budget != 0 && (point == run_point::source ? at_source : at_length) != 0) {
            steps(1);
        }
    };
    while (filled < n) {
        uint8_t value;
        uint32_t length;
        if (__builtin_expect(!decode_one_run(st, d, &value, &length, tick), 0)) {
            st.damaged = true;
            sound = false;
            break;
        }
        if (__builtin_expect(length > n - filled, 0)) {
            sound = false;
            break;
        }
        counts[value] += length;
        store_run(block, filled, n, value, length);
        if (filled == 0) {
            end_first_run(st);
        }
        filled += length;
        ++decoded;
        if (walking && walk_left != 0) {
            if (budget == 0) {
                refill();
            }
            steps(at_end);
        }
    }
    rc_decoder_store(st.coder, d);
    if (runs != nullptr) {
        *runs = decoded;
    }
    return sound;
}

}  // namespace

bool decode_block_runs(run_coder_state& st, uint8_t* block, uint32_t n, uint32_t counts[256]) {
    unsort_pending_walk idle{};  // never stepped: the plain loop has no walk
    return decode_runs<false>(st, block, n, counts, &idle, 0, nullptr);
}

bool decode_block_runs_walking(run_coder_state& st, uint8_t* block, uint32_t n, uint32_t counts[256],
                               unsort_pending_walk* walk, uint32_t steps_per_run, uint32_t* runs) {
    return decode_runs<true>(st, block, n, counts, walk, steps_per_run, runs);
}
