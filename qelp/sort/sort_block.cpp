#include "sort/sort_block.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "common/always_inline.h"
#include "sort/pos_table.h"
#include "sort/sort_pair_count.h"
#include "sort/sort_work.h"

// Stable counting passes, least significant context byte first: one pass
// keyed by the two farthest bytes, one per nearer byte down to the third,
// then a final pass keyed by the two nearest bytes. Stability makes equal
// contexts keep the ascending position order.
//
// Positions are "extended": the first k - 1 bytes are copied behind the
// block and position q < k - 1 is represented by n + q, so every context
// byte of every position is read directly, without a modulo.
//
// The pass keyed by the third nearest byte does not store the position
// but what the final pass needs of it: the two nearest context bytes (the
// final key) and the byte itself. The final pass then reads no block byte,
// so it writes the output straight into the block. Its buckets are those of
// the two farthest bytes: over the cyclic block both are the multiset of
// all neighbouring pairs.

namespace {

inline uint32_t load_position(pos_chunk chunk, uint32_t slot) {
    return (uint32_t(chunk.high[slot]) << 8) | chunk.low[slot];
}

// The final pass's record of extended position p: its key (the two nearest
// context bytes, nearest in the upper half) and the byte at p.
inline uint32_t final_key(const uint8_t* at) { return (uint32_t(at[-1]) << 8) | at[-2]; }

// Counts every neighbouring pair (B[i], B[i-1]), B[-1] read as B[n-1], and
// turns the counts into bucket starts: entry key is the first row of pair
// bucket key, entry 65536 is n. Byte bucket c starts where pair bucket
// c * 256 does.
uint32_t* count_pairs(const uint8_t* block, uint32_t n) {
    uint32_t* pairs = static_cast<uint32_t*>(sort_allocate_zeroed(65537 * sizeof(uint32_t)));
    if (pairs == nullptr) {
        return nullptr;
    }
    uint32_t* counts = pairs + 1;
    count_neighbour_pairs(block, n, counts);
    for (uint32_t key = 1; key <= 65536; ++key) {
        pairs[key] += pairs[key - 1];
    }
    return pairs;
}

// First pass: distributes all extended positions, in ascending order of the
// position they stand for, by the pair (B[p-k+1], B[p-k]) into the base
// chunks. `key` starts as the pair of position n - 1. With `final_record`
// the rows get final-pass records instead of positions.
template <bool final_record>
void sort_pass_pairs(pos_table* table, const uint8_t* block, uint32_t n, uint32_t order, uint32_t key,
                     uint32_t* pair_starts) {
    // The running key carries the farther byte in from the position before,
    // which also supplies the wrap to B[n-1] for position k - 1.
    uint16_t* const high = table->base_high;
    uint8_t* const low = table->base_low;
    const uint32_t lag = order - 1;
    auto place = [&](uint32_t p, uint32_t row) {
        if (final_record) {
            high[row] = static_cast<uint16_t>(final_key(block + p));
            low[row] = block[p];
        } else {
            high[row] = static_cast<uint16_t>(p >> 8);
            low[row] = static_cast<uint8_t>(p);
        }
    };
    auto distribute = [&](uint32_t first, uint32_t end) {
        for (uint32_t p = first; p < end; ++p) {
            key = (key >> 8) | (uint32_t(block[p - lag]) << 8);
            place(p, pair_starts[key]++);
        }
    };
    distribute(n, n + order - 1);
    distribute(order - 1, n);
}

// Rows staged per bucket before they go to their chunk: an aligned group
// of this many rows never straddles two chunks.
constexpr uint32_t staged_rows = 32;

// One counting pass keyed by the byte at `distance` before each position.
// With `final_record` the rows get final-pass records instead of positions.
// Returns the new row of the row `index`.
//
// Rows are not stored one by one into 256 scattered places: each bucket
// stages its rows and writes an aligned group of them at once, so that the
// stores of a row go to a small area that stays in the first-level cache.
template <bool final_record>
uint32_t sort_pass_byte(pos_table* table, const uint8_t* block, uint32_t n, uint32_t distance,
                        const uint32_t* byte_starts, uint32_t index) {
    pos_chunk* swap = table->source;
    table->source = table->destination;
    table->destination = swap;
    std::memset(table->destination, 0, table->chunk_count * sizeof(pos_chunk));

    uint32_t next[256];
    std::memcpy(next, byte_starts, sizeof(next));
    // Byte stores may alias anything, so what the loop reads sits in locals.
    pos_chunk* const destination = table->destination;
    const pos_chunk* const sources = table->source;
    const uint32_t chunk_count = table->chunk_count;

    alignas(64) uint16_t staged_high[256][staged_rows];
    alignas(64) uint8_t staged_low[256][staged_rows];

    // Writes the staged rows of bucket c up to row `last` to their chunk.
    auto flush = [&](uint32_t c, uint32_t last) {
        const uint32_t group = last & ~(staged_rows - 1);
        const uint32_t from = group < byte_starts[c] ? byte_starts[c] : group;
        pos_chunk chunk = destination[last >> pos_chunk_shift];
        if (chunk.high == nullptr) {
            chunk = pos_table_take(table, last >> pos_chunk_shift);
        }
        const uint32_t slot = from & (pos_chunk_rows - 1);
        const uint32_t first = from & (staged_rows - 1);
        if (first == 0 && last - group == staged_rows - 1) {
            std::memcpy(chunk.high + slot, staged_high[c], sizeof(staged_high[c]));
            std::memcpy(chunk.low + slot, staged_low[c], sizeof(staged_low[c]));
        } else {
            const uint32_t count = last - from + 1;
            std::memcpy(chunk.high + slot, &staged_high[c][first], count * sizeof(uint16_t));
            std::memcpy(chunk.low + slot, &staged_low[c][first], count);
        }
    };

    // Stages the row of `position` (whose block byte is *at) as row `target`
    // of bucket c.
    // Both compilers must inline the per-row steps: a call per row keeps the
    // processor from overlapping the rows' cache misses (clang otherwise
    // calls move_row, and a pass takes half as long again).
    auto stage = [&](uint32_t c, uint32_t target, uint32_t position, const uint8_t* at) QELP_ALWAYS_INLINE_LAMBDA {
        const uint32_t staged = target & (staged_rows - 1);
        if (final_record) {
            staged_high[c][staged] = static_cast<uint16_t>(final_key(at));
            staged_low[c][staged] = at[0];
        } else {
            staged_high[c][staged] = static_cast<uint16_t>(position >> 8);
            staged_low[c][staged] = static_cast<uint8_t>(position);
        }
        if (staged == staged_rows - 1) {
            flush(c, target);
        }
    };

    auto move_row = [&](pos_chunk source, uint32_t slot) QELP_ALWAYS_INLINE_LAMBDA {
        const uint32_t position = load_position(source, slot);
        const uint8_t* at = block + position;
        const uint32_t c = *(at - distance);
        const uint32_t target = next[c]++;
        stage(c, target, position, at);
        return target;
    };

    auto move_rows = [&](pos_chunk source, uint32_t from, uint32_t to) QELP_ALWAYS_INLINE_LAMBDA {
        for (uint32_t slot = from; slot < to; ++slot) {
            move_row(source, slot);
        }
    };

    uint32_t new_index = 0;
    uint32_t row = 0;
    for (uint32_t c = 0; c < chunk_count; ++c) {
        const pos_chunk source = sources[c];
        const uint32_t rows = n - row < pos_chunk_rows ? n - row : pos_chunk_rows;
        // The chunk holding the index row is split around it, so the
        // common loop carries no test.
        const uint32_t split = index - row < rows ? index - row : rows;
        move_rows(source, 0, split);
        if (split < rows) {
            new_index = move_row(source, split);
            move_rows(source, split + 1, rows);
        }
        row += rows;
        pos_table_give(table, source);
    }
    for (uint32_t c = 0; c < 256; ++c) {
        if ((next[c] & (staged_rows - 1)) != 0 && next[c] > byte_starts[c]) {
            flush(c, next[c] - 1);
        }
    }
    return new_index;
}

// The final pass over rows of final-pass records, backward: each byte goes
// to the end of its bucket, whose counter counts down. `pair_ends` holds the
// bucket ends and is used up. Returns the new row of the row `index`.
uint32_t sort_pass_final(const pos_table* table, uint8_t* block, uint32_t n, uint32_t* pair_ends,
                         uint32_t index) {
    uint32_t new_index = 0;
    uint32_t row = n;
    for (uint32_t c = table->chunk_count; c-- > 0;) {
        const uint16_t* const high = table->destination[c].high;
        const uint8_t* const low = table->destination[c].low;
        const uint32_t first = c << pos_chunk_shift;
        const uint32_t rows = row - first;
        // Four rows at a time: four rows of one key (sorted rows often
        // share it) go down together, without a chain of four updates.
        uint32_t slot = rows;
        for (; slot >= 4; slot -= 4) {
            const uint32_t k0 = high[slot - 1];
            const uint32_t k1 = high[slot - 2];
            const uint32_t k2 = high[slot - 3];
            const uint32_t k3 = high[slot - 4];
            if (k0 == k1 && k0 == k2 && k0 == k3) {
                const uint32_t target = pair_ends[k0] -= 4;
                std::memcpy(block + target, low + slot - 4, 4);
            } else {
                block[--pair_ends[k0]] = low[slot - 1];
                block[--pair_ends[k1]] = low[slot - 2];
                block[--pair_ends[k2]] = low[slot - 3];
                block[--pair_ends[k3]] = low[slot - 4];
            }
        }
        while (slot-- > 0) {
            const uint32_t target = --pair_ends[high[slot]];
            block[target] = low[slot];
        }
        if (index - first < rows) {
            // Counting down, the index row landed above the earlier rows of
            // this chunk that share its key.
            const uint32_t key = high[index - first];
            uint32_t target = pair_ends[key];
            for (uint32_t earlier = 0; earlier < index - first; ++earlier) {
                target += high[earlier] == key;
            }
            new_index = target;
        }
        row = first;
    }
    return new_index;
}

}  // namespace

qelp_status sort_block(uint8_t* buffer, uint32_t n, uint32_t* index, uint32_t order, sort_work_areas& work) {
    assert(order >= 3 && order <= 255 && n > order);
    assert(uint64_t(n) + order - 2 <= 0xFFFFFF);

    pos_table table;
    if (!pos_table_init(&table, n, work)) {
        return qelp_status::work_memory;
    }
    uint32_t* pairs = count_pairs(buffer, n);
    if (pairs == nullptr) {
        return qelp_status::work_memory;
    }
    // A pass that ran short of reserve chunks has written rows nobody may
    // read: the sort stops after it.
    auto give_up = [&]() {
        std::free(pairs);
        work.reserves_used = table.reserve_count;
        pos_table_release(&table);
        return qelp_status::work_memory;
    };
    uint32_t byte_starts[256];
    for (uint32_t c = 0; c < 256; ++c) {
        byte_starts[c] = pairs[c << 8];
    }

    // Position n - 1 is distributed last, so it lands in the last row of
    // its pair bucket.
    uint32_t key = (uint32_t(buffer[n - order]) << 8) | buffer[n - order - 1];
    uint32_t row = pairs[key + 1] - 1;

    std::memcpy(buffer + n, buffer, order - 1);
    if (order <= 4) {
        sort_pass_pairs<true>(&table, buffer, n, order, key, pairs);
    } else {
        sort_pass_pairs<false>(&table, buffer, n, order, key, pairs);
        uint32_t first_reserve = (n >> pos_chunk_shift) + 1;
        sort_reserve(&table, first_reserve < pos_reserve_first_max ? first_reserve : pos_reserve_first_max);
        if (table.failed) {
            return give_up();
        }
        for (uint32_t distance = order - 2; distance > 3; --distance) {
            row = sort_pass_byte<false>(&table, buffer, n, distance, byte_starts, row);
            if (table.failed) {
                return give_up();
            }
        }
        row = sort_pass_byte<true>(&table, buffer, n, 3, byte_starts, row);
        if (table.failed) {
            return give_up();
        }
    }
    // After the first pass each pair counter stands at the end of its bucket.
    row = sort_pass_final(&table, buffer, n, pairs, row);

    std::free(pairs);
    work.reserves_used = table.reserve_count;
    pos_table_release(&table);
    *index = row;
    return qelp_status::ok;
}
