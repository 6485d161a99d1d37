#ifndef QELP_CODER_RUN_STATE_H
#define QELP_CODER_RUN_STATE_H

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "coder/batch_model.h"
#include "coder/range_coder.h"
#include "coder/tree_model.h"

// State of the block symbol coder, shared by its encoding and decoding
// halves. Everything here is rebuilt by start_block_coding; the model tables
// are allocated there and freed by finish_block_coding.
//
// A run's byte is found in one of three places:
//   - the run window, a ring of 32 run records (the last 31 runs and the
//     record the next run reuses), chosen by weight;
//   - the recent list of bytes that left the window, by position (0..19);
//   - the byte tree over all 256 values, for everything else.
// A byte is excluded from the tree exactly while it lives in the window or
// in the validated front of the recent list.

enum : uint8_t { source_window = 0, source_list = 1, source_tree = 2 };

constexpr int window_records = 32;
constexpr int list_slots = 4096;
constexpr uint32_t list_free_link = 0xFFFF;
constexpr uint32_t list_search_depth = 20;  // positions codable from the list
// The first positions of the recent list are mirrored in arrays, so that
// the searches, seeks and demotions that stay among them follow no links.
// Every removal happens at a position up to 20, inside the mirror.
constexpr uint32_t list_front = 32;

// byte_home values: 0..31 is the representative record in the window.
constexpr uint8_t home_listed = 32;
constexpr uint8_t home_tree = 33;

// A record's weight lives apart, in run_coder_state::weights, so that the
// window's weights can be summed as one 32-byte vector.
struct run_record {
    uint8_t byte;
    uint8_t share;   // run class while among the six newest, then 1
    uint8_t source;  // how this run's byte was coded
};

struct recent_entry {
    uint32_t byte;
    uint32_t link;  // next older entry's slot; list_free_link = free slot
};

struct run_coder_state {
    run_record ring[window_records];
    // Per record: on a representative, the byte's weight; else 0. They add
    // up to window_total, which stays far below 256.
    // Stored twice over, [k] and [k + 32], so that the 32 records from any
    // starting point are one contiguous load.
    alignas(16) uint8_t weights[2 * window_records];
    uint8_t window_newest;  // record of the last run
    uint8_t window_fade;    // sixth newest record
    uint32_t window_total;  // sum of the representatives' weights (+1 before end_first_run)
    uint8_t byte_home[256];
    uint32_t source_counts[3];  // always sum to 64
    recent_entry recent_list[list_slots];
    uint32_t list_head;   // slot of the newest entry
    uint32_t list_count;  // entries in the list
    uint32_t list_valid;  // validated entries at the front
    // Slot and byte of positions 0 .. min(list_count, list_front) - 1.
    // Spare room behind them for the shifts' whole-vector moves.
    alignas(16) uint16_t front_slots[2 * list_front];
    alignas(16) uint8_t front_bytes[2 * list_front];
    batch_model position_model;
    batch_model length_models[5];
    tree_model byte_tree;
    bool encoding;
    bool damaged;  // decoder: the input was found corrupt in this block
    int32_t lost_total;  // what a model's faulty rebuild left over
    coder_state coder;
};

// Sets the weight of record k in both copies.
inline void set_weight(run_coder_state& st, uint32_t k, uint32_t weight) {
    st.weights[k] = static_cast<uint8_t>(weight);
    st.weights[k + window_records] = static_cast<uint8_t>(weight);
}

// A state holding no tables, coding through `io`. The state is large (the
// recent list); its owner keeps it for all blocks of a run.
void run_state_init(run_coder_state& st, byte_io* io);

// The per-block setup that follows the range coder's begin (frees first any
// tables a previous block left allocated). False when a table cannot be
// allocated.
bool run_setup(run_coder_state& st, bool encoding);

// Frees the tables of all models of the block (also what an abandoned
// block left behind; the state may then be dropped).
void run_free_models(run_coder_state& st);

// The ring's order never changes: record k's newer record is always k + 1
// and its older one k - 1 (mod 32), so the ring is walked by index
// arithmetic and keeps no links.
inline uint8_t ring_newer(uint32_t k) { return static_cast<uint8_t>((k + 1) & (window_records - 1)); }
inline uint8_t ring_older(uint32_t k) { return static_cast<uint8_t>((k - 1) & (window_records - 1)); }

// Sum of the weights of the records strictly between `from` and `to`, going
// newer from `from` (all 31 others when from == to): the part of the window
// ranked above `from`. Record by record:
inline uint32_t ring_weights_between_loop(const uint8_t* weights, uint32_t from, uint32_t to) {
    const uint32_t count = (to - from - 1) & (window_records - 1);
    uint32_t sum = 0;
    for (uint32_t i = 1; i <= count; ++i) {
        sum += weights[(from + i) & (window_records - 1)];
    }
    return sum;
}

// The same as one masked 32-byte sum where SSE2 is there. `weights` holds
// both copies of the window's weights, which add up to less than 256: the
// records from + 1 onwards are then 32 contiguous bytes.
inline uint32_t ring_weights_between(const uint8_t* weights, uint32_t from, uint32_t to) {
#if defined(__SSE2__)
    const uint32_t count = (to - from - 1) & (window_records - 1);
    // 32 set bytes then 32 clear ones: read at 32 - count, the first count
    // lanes are set.
    static const uint8_t first_lanes[2 * window_records] = {
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    const uint8_t* mask = first_lanes + window_records - count;
    const uint8_t* run = weights + from + 1;
    __m128i low = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(run)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask)));
    __m128i high = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(run + 16)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + 16)));
    __m128i sums = _mm_sad_epu8(_mm_add_epi8(low, high), _mm_setzero_si128());
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
#else
    return ring_weights_between_loop(weights, from, to);
#endif
}

// The decoder's choice among the window: walking from the record older than
// `newest` towards older ones (a full lap ends at `newest` itself), the
// first record whose weight takes the running sum above `target`. Returns
// it, with the sum of the weights walked before it in *before, or
// window_records when the lap ends first (damaged input). Record by record:
inline uint32_t ring_pick_loop(const uint8_t* weights, uint32_t newest, uint32_t target,
                               uint32_t* before) {
    uint32_t sum = 0;
    uint32_t r = newest;
    for (int k = 0; k < window_records; ++k) {
        r = ring_older(r);
        if (target < sum + weights[r]) {
            *before = sum;
            return r;
        }
        sum += weights[r];
    }
    return window_records;
}

// The same without a data-dependent loop, where SSE2 is there. `weights`
// holds the two copies of the window's weights, which add up to less than
// 256; `target` is below 256.
QELP_ALWAYS_INLINE uint32_t ring_pick(const uint8_t* weights, uint32_t newest, uint32_t target,
                                      uint32_t* before) {
#if defined(__SSE2__)
    // Lane i holds record newest + i (mod 32): the walk runs from lane 31
    // down to lane 0, so its running sums are the suffix sums of the lanes.
    const __m128i w_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + newest));
    const __m128i w_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + newest + 16));
    __m128i s_low = w_low;
    __m128i s_high = w_high;
    s_low = _mm_add_epi8(s_low, _mm_srli_si128(s_low, 1));
    s_high = _mm_add_epi8(s_high, _mm_srli_si128(s_high, 1));
    s_low = _mm_add_epi8(s_low, _mm_srli_si128(s_low, 2));
    s_high = _mm_add_epi8(s_high, _mm_srli_si128(s_high, 2));
    s_low = _mm_add_epi8(s_low, _mm_srli_si128(s_low, 4));
    s_high = _mm_add_epi8(s_high, _mm_srli_si128(s_high, 4));
    s_low = _mm_add_epi8(s_low, _mm_srli_si128(s_low, 8));
    s_high = _mm_add_epi8(s_high, _mm_srli_si128(s_high, 8));
    // Lane 0 of the upper half now holds its whole sum: carry it down.
    __m128i carry = _mm_unpacklo_epi8(s_high, s_high);
    carry = _mm_shuffle_epi32(_mm_shufflelo_epi16(carry, 0), 0);
    s_low = _mm_add_epi8(s_low, carry);
    // The chosen lane: its running sum passes the target and the sum before
    // it does not (so its weight is not 0). Sums are exact bytes.
    const __m128i t = _mm_set1_epi8(static_cast<char>(target));
    const __m128i passed_low = _mm_cmpeq_epi8(_mm_min_epu8(s_low, t), t);  // s >= t
    const __m128i passed_high = _mm_cmpeq_epi8(_mm_min_epu8(s_high, t), t);
    const __m128i past_low = _mm_andnot_si128(_mm_cmpeq_epi8(s_low, t), passed_low);  // s > t
    const __m128i past_high = _mm_andnot_si128(_mm_cmpeq_epi8(s_high, t), passed_high);
    const __m128i b_low = _mm_sub_epi8(s_low, w_low);
    const __m128i b_high = _mm_sub_epi8(s_high, w_high);
    const __m128i start_low = _mm_cmpeq_epi8(_mm_max_epu8(b_low, t), t);  // s - w <= t
    const __m128i start_high = _mm_cmpeq_epi8(_mm_max_epu8(b_high, t), t);
    const uint32_t chosen =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(past_low, start_low))) |
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(past_high, start_high))) << 16;
    if (chosen == 0) {
        return window_records;
    }
    const uint32_t lane = static_cast<uint32_t>(__builtin_ctz(chosen));
    alignas(16) uint8_t walked[window_records];
    _mm_store_si128(reinterpret_cast<__m128i*>(walked), b_low);
    _mm_store_si128(reinterpret_cast<__m128i*>(walked + 16), b_high);
    *before = walked[lane];
    return (newest + lane) & (window_records - 1);
#else
    return ring_pick_loop(weights, newest, target, before);
#endif
}

// Puts byte b, whose last record has left the window, at the front of the
// recent list, dropping the oldest entry when the slot ahead of the front is
// taken.
void list_push(run_coder_state& st, uint32_t b);

// Moves the window on after a run of byte c, whose record is already
// window_newest: fades the sixth newest record and retires the oldest.
QELP_ALWAYS_INLINE void retire_run(run_coder_state& st, uint8_t c) {
    run_record* ring = st.ring;
    const uint32_t newest_index = st.window_newest;
    const uint32_t fade_index = st.window_fade;
    run_record& newest = ring[newest_index];
    st.byte_home[c] = static_cast<uint8_t>(newest_index);
    newest.byte = c;
    uint32_t total = st.window_total + newest.share;

    const uint32_t oldest_index = ring_newer(newest_index);
    const run_record& oldest = ring[oldest_index];
    --st.source_counts[oldest.source];
    if (st.weights[oldest_index] == 0) {
        const uint32_t rep = st.byte_home[oldest.byte];
        set_weight(st, rep, st.weights[rep] - 1u);
    } else {
        list_push(st, oldest.byte);
    }

    run_record& fade = ring[fade_index];
    st.source_counts[fade.source] -= 5;
    total -= fade.share;
    const uint32_t fade_rep = st.byte_home[fade.byte];
    set_weight(st, fade_rep, st.weights[fade_rep] + 1u - fade.share);  // 8-bit arithmetic
    fade.share = 1;
    st.window_fade = ring_newer(fade_index);
    st.window_total = total;
}

// Slot of the entry at position pos (pos < list_count).
uint32_t list_slot_at(run_coder_state& st, uint32_t pos);

// Takes the entry at position pos (pos < list_count, pos <= list_search_depth)
// out of the list and lowers list_count.
void list_remove_at(run_coder_state& st, uint32_t pos);

// One validation step at position list_valid (below list_search_depth):
// removes stale entries until one is validated (true; it now stands at
// list_valid - 1) or no unvalidated entries are left (false).
bool list_validation_step(run_coder_state& st);

// Makes validation steps while list_valid < limit (at most
// list_search_depth), stopping early when no unvalidated entries are left.
void list_validate_below(run_coder_state& st, uint32_t limit);

// Returns the validated entries behind position 19 to the byte tree.
void list_demote(run_coder_state& st);

// Position of the first entry among positions 0 .. limit - 1 (limit <= 32,
// limit <= list_count) holding byte c, or limit when none does.
inline uint32_t list_find_front(run_coder_state& st, uint8_t c, uint32_t limit) {
    const uint8_t* bytes = st.front_bytes;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(c));
    uint32_t low = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)), wanted)));
    uint32_t high = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes + 16)), wanted)));
    uint64_t hits = (static_cast<uint64_t>(high) << 16 | low) & ((uint64_t{1} << limit) - 1);
    return hits == 0 ? limit : static_cast<uint32_t>(__builtin_ctz(static_cast<uint32_t>(hits)));
#else
    uint32_t p = 0;
    while (p < limit && bytes[p] != c) {
        ++p;
    }
    return p;
#endif
}

// Decoder: every decoded target goes through here. A target at or beyond
// its total only comes from damaged input; it is clamped so that the
// searches stay inside their tables, and the block is marked damaged.
inline uint32_t decode_bounded(run_coder_state& st, uint32_t target, uint32_t total) {
    if (target >= total) {
        st.damaged = true;
        return total - 1;
    }
    return target;
}

#endif
