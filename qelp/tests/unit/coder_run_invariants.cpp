/*
 * Recomputes the coder's bookkeeping from its basic records and compares it with the stored
 * fields, reading only the shared state st. The checks go in order through the window of run
 * records, the recent list and the byte tree. What ties them together is byte_home, which gives
 * each byte one place: a ring record, the list or the tree. The first mismatch ends the check with
 * a message naming the record, byte or position; an empty string means that no rule was broken.
 */
#include "unit/test_rig.h"
#include "unit/coder_run_invariants.h"

#include <cstdint>
#include <set>
#include <sstream>

#include "coder/run_state.h"

namespace coder_test {

namespace {

// Streams the parts one after another through a fold expression. Callers cast byte-wide fields to
// int, since a uint8_t would be written as a character.
template <typename... Parts>
std::string why(const Parts&... parts) {
    std::ostringstream text;
    (text << ... << parts);
    return text.str();
}

}  // namespace

std::string check_run_state() {

    // Window: the 31 newest records, newest first.
    int weight_of[256] = {};
    bool in_window[256] = {};
    // Every source starts at 1, so a source absent from the window still has a nonzero count. The
    // six newest records add 6 each and the other 25 add 1, so the three counts sum to 3 + 36 + 25
    // = 64.
    uint32_t sources[3] = {1, 1, 1};
    int k = st.window_newest;
    for (int i = 0; i < 31; ++i, k = ring_older(k)) {
        const run_record& r = st.ring[k];
        // window_fade has to name the record at age 5, the last one that may keep a share above 1
        // and that counts 6 for its source.
        if (i == 5 && st.window_fade != k) {
            return why("fade record is ", int(st.window_fade), ", sixth newest ", k);
        }
        if (i >= 6 && r.share != 1) {
            return why("record ", k, " at age ", i, " keeps share ", int(r.share));
        }
        // This has to come before the source is used as an index into the three counters below.
        if (r.share < 1 || r.share > 4 || r.source > 2) {
            return why("record ", k, " share/source out of range");
        }
        sources[r.source] += i < 6 ? 6 : 1;
        // The walk runs from new to old, so the first record met for a byte is its newest. That
        // record carries the byte's whole weight and the older ones hold 0: shares 4 and 1 give
        // weights 5 and 0.
        if (!in_window[r.byte]) {
            in_window[r.byte] = true;
            if (st.byte_home[r.byte] != k) {
                return why("byte ", int(r.byte), " home ", int(st.byte_home[r.byte]), " not its newest record ", k);
            }
        } else if (st.weights[k] != 0) {
            return why("older record ", k, " of byte ", int(r.byte), " has weight");
        }
        weight_of[r.byte] += r.share;
    }
    uint32_t total = 0;
    for (int b = 0; b < 256; ++b) {
        if (in_window[b]) {
            if (st.weights[st.byte_home[b]] != weight_of[b]) {
                return why("byte ", b, " weight ", int(st.weights[st.byte_home[b]]), " != ", weight_of[b]);
            }
            // A byte is added once, through its home record, so the total equals the sum of all 31
            // shares.
            total += static_cast<uint32_t>(weight_of[b]);
        } else if (st.byte_home[b] < window_records) {
            return why("byte ", b, " homed in a record outside the window");
        }
    }
    if (total != st.window_total) {
        return why("window total ", st.window_total, " != ", total);
    }
    for (int s = 0; s < 3; ++s) {
        if (sources[s] != st.source_counts[s]) {
            return why("source ", s, " count ", st.source_counts[s], " != ", sources[s]);
        }
    }

    // Recent list.
    if (st.list_count > list_slots || st.list_valid > st.list_count) {
        return why("list count ", st.list_count, " valid ", st.list_valid);
    }
    // Counted over all slots, not along the chain, so a slot marked in use but not linked from the
    // head is noticed too.
    uint32_t in_use = 0;
    for (const recent_entry& e : st.recent_list) {
        in_use += e.link != list_free_link;
    }
    if (in_use != st.list_count) {
        return why(in_use, " slots in use for ", st.list_count, " entries");
    }
    std::set<uint32_t> slots;
    std::set<uint32_t> validated;
    uint32_t slot = st.list_head;
    for (uint32_t pos = 0; pos < st.list_count; ++pos) {
        // The bound is tested before the slot is used as an index, and a failed insert means the
        // chain has come back to a slot it already visited.
        if (slot >= list_slots || st.recent_list[slot].link == list_free_link || !slots.insert(slot).second) {
            return why("list walk broken at position ", pos);
        }
        uint32_t b = st.recent_list[slot].byte;
        if (pos < list_front && (st.front_slots[pos] != slot || st.front_bytes[pos] != b)) {
            return why("list mirror differs at position ", pos);
        }
        // Entries from list_valid on are not compared with byte_home, so they may name a byte that
        // now lives elsewhere.
        if (pos < st.list_valid) {
            if (b > 255 || st.byte_home[b] != home_listed || !validated.insert(b).second) {
                return why("validated entry ", pos, " byte ", b, " not listed once");
            }
        }
        slot = st.recent_list[slot].link;
    }
    // The converse of the check in the walk: together they make home_listed hold for exactly the
    // bytes with one validated entry.
    for (int b = 0; b < 256; ++b) {
        if (st.byte_home[b] == home_listed && validated.count(static_cast<uint32_t>(b)) == 0) {
            return why("byte ", b, " listed without a validated entry");
        }
    }

    // Byte tree.
    const tree_model& t = st.byte_tree;
    int32_t tree_total = 0;
    for (int b = 0; b < 256; ++b) {
        bool excluded = (t.counts[b] & tree_excluded) != 0;
        if (excluded != (st.byte_home[b] != home_tree)) {
            return why("byte ", b, " excluded ", excluded, " home ", int(st.byte_home[b]));
        }
        if (!excluded) {
            uint32_t count, cumulative;
            tree_model_lookup(&t, b, &count, &cumulative);
            // The cumulative value must be the sum of the counts of all lower bytes that are not
            // excluded.
            if (static_cast<int32_t>(cumulative) != tree_total || count != t.counts[b]) {
                return why("tree lookup of ", b, " off");
            }
            tree_total += t.counts[b];
        }
    }
    if (tree_total != t.total) {
        return why("tree total ", t.total, " != ", tree_total);
    }
    return "";
}

}  // namespace coder_test
