#include "sort/sort_block.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "sort/pos_table.h"
#include "sort/sort_work.h"

// k - 1 stable counting passes, least significant context byte first: one
// pass keyed by the two farthest bytes, one per nearer byte down to the
// second, then the final pass on the nearest byte, which writes output
// bytes instead of positions. Stability makes equal contexts keep the
// ascending position order.
//
// Positions are "extended": the first k - 1 bytes are copied behind the
// block and position q < k - 1 is represented by n + q, so every context
// byte of every position is read directly, without a modulo.

namespace {

inline void store_position(pos_chunk* chunk, uint32_t slot, uint32_t position) {
    chunk->high[slot] = static_cast<uint16_t>(position >> 8);
    chunk->low[slot] = static_cast<uint8_t>(position);
}

inline uint32_t load_position(const pos_chunk* chunk, uint32_t slot) {
    return (uint32_t(chunk->high[slot]) << 8) | chunk->low[slot];
}

// Turns counts into the starts of their buckets.
void counts_to_starts(uint32_t* counts, uint32_t size) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < size; ++i) {
        uint32_t count = counts[i];
        counts[i] = sum;
        sum += count;
    }
}

// First pass: distributes all extended positions, in ascending order of the
// position they stand for, by the pair (B[p-k+1], B[p-k]). Fills the byte
// bucket starts of the block and returns the row of position n - 1.
uint32_t sort_pass_pairs(pos_table* table, uint8_t* block, uint32_t n, uint32_t order,
                         uint32_t* byte_starts) {
    uint32_t* pair_starts = static_cast<uint32_t*>(sort_allocate_zeroed(65536 * sizeof(uint32_t)));
    std::memset(byte_starts, 0, 256 * sizeof(uint32_t));
    uint32_t previous = block[n - 1];
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t byte = block[i];
        ++byte_starts[byte];
        ++pair_starts[(byte << 8) | previous];
        previous = byte;
    }
    counts_to_starts(byte_starts, 256);
    counts_to_starts(pair_starts, 65536);

    // Position n - 1 is distributed last, so it lands in the last row of
    // its pair bucket.
    uint32_t key = (uint32_t(block[n - order]) << 8) | block[n - order - 1];
    uint32_t index = key == 65535 ? n - 1 : pair_starts[key + 1] - 1;

    std::memcpy(block + n, block, order - 1);

    // The running key carries the farther byte in from the position before,
    // which also supplies the wrap to B[n-1] for position k - 1.
    pos_chunk* base = table->base;
    const uint32_t lag = order - 1;
    auto distribute = [&](uint32_t first, uint32_t end) {
        for (uint32_t p = first; p < end; ++p) {
            key = (key >> 8) | (uint32_t(block[p - lag]) << 8);
            uint32_t row = pair_starts[key]++;
            store_position(base + (row >> pos_chunk_shift), row & (pos_chunk_rows - 1), p);
        }
    };
    distribute(n, n + order - 1);
    distribute(order - 1, n);

    std::free(pair_starts);
    return index;
}

// One counting pass keyed by the byte at `distance` before each position.
// With `final_pass` the rows receive the byte at the position itself.
// Returns the new row of the row `index`.
template <bool final_pass>
uint32_t sort_pass(pos_table* table, const uint8_t* block, uint32_t n, uint32_t distance,
                   const uint32_t* byte_starts, uint32_t index) {
    pos_chunk** swap = table->source;
    table->source = table->destination;
    table->destination = swap;
    std::memset(table->destination, 0, table->chunk_count * sizeof(pos_chunk*));

    uint32_t next[256];
    std::memcpy(next, byte_starts, sizeof(next));
    // Byte stores may alias anything, so what the loop reads sits in locals.
    pos_chunk** const destination = table->destination;
    pos_chunk** const sources = table->source;
    const uint32_t chunk_count = table->chunk_count;

    auto move_row = [&](const pos_chunk* source, uint32_t slot) {
        const uint32_t position = load_position(source, slot);
        const uint32_t target = next[block[position - distance]]++;
        pos_chunk* chunk = destination[target >> pos_chunk_shift];
        if (chunk == nullptr) {
            chunk = pos_table_take(table, target >> pos_chunk_shift);
        }
        if (final_pass) {
            chunk->low[target & (pos_chunk_rows - 1)] = block[position];
        } else {
            store_position(chunk, target & (pos_chunk_rows - 1), position);
        }
        return target;
    };

    uint32_t new_index = 0;
    uint32_t row = 0;
    for (uint32_t c = 0; c < chunk_count; ++c) {
        pos_chunk* source = sources[c];
        const uint32_t rows = n - row < pos_chunk_rows ? n - row : pos_chunk_rows;
        // The chunk holding the index row is split around it, so the
        // common loop carries no test.
        const uint32_t split = index - row < rows ? index - row : rows;
        for (uint32_t slot = 0; slot < split; ++slot) {
            move_row(source, slot);
        }
        if (split < rows) {
            new_index = move_row(source, split);
            for (uint32_t slot = split + 1; slot < rows; ++slot) {
                move_row(source, slot);
            }
        }
        row += rows;
        pos_table_give(table, source);
    }
    return new_index;
}

}  // namespace

void sort_block(uint8_t* buffer, uint32_t n, uint32_t* index, uint32_t order) {
    assert(order >= 3 && order <= 255 && n > order);
    assert(uint64_t(n) + order - 2 <= 0xFFFFFF);

    pos_table table;
    pos_table_init(&table, n);
    uint32_t byte_starts[256];
    uint32_t row = sort_pass_pairs(&table, buffer, n, order, byte_starts);

    uint32_t first_reserve = (n >> pos_chunk_shift) + 1;
    sort_reserve(&table, first_reserve < pos_reserve_first_max ? first_reserve : pos_reserve_first_max);

    for (uint32_t distance = order - 2; distance >= 2; --distance) {
        row = sort_pass<false>(&table, buffer, n, distance, byte_starts, row);
    }
    row = sort_pass<true>(&table, buffer, n, 1, byte_starts, row);

    uint32_t done = 0;
    for (uint32_t c = 0; c < table.chunk_count; ++c) {
        uint32_t rows = n - done < pos_chunk_rows ? n - done : pos_chunk_rows;
        std::memcpy(buffer + done, table.destination[c]->low, rows);
        done += rows;
    }
    sort_work.reserves_used = table.reserve_count;
    pos_table_release(&table);
    *index = row;
}
