#ifndef QELP_SORT_POS_TABLE_H
#define QELP_SORT_POS_TABLE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sort/sort_work.h"

// The row store of the limited-order sort. Each row holds a 24-bit extended
// position, split into a 16-bit and an 8-bit half so that a row costs three
// bytes. Rows live in chunks of 1024; a pass reads its source rows chunk by
// chunk and hands every chunk it has finished reading back to a free list,
// from which the same pass takes its destination chunks as it first writes
// into them. A pass therefore needs the base chunks plus a bounded reserve,
// never a second full table.
//
// A chunk is a 1024-entry 16-bit array and a 1024-entry byte array. An area
// of m chunks (the base area, a reserve) holds the m 16-bit arrays one after
// the other and then the m byte arrays: in the base area the rows of the
// first pass thus form two flat arrays, which a pass that scatters over
// 65536 buckets fills markedly faster than interleaved chunks. An idle
// chunk holds the next chunk of the free list at the start of its 16-bit
// array. In the final pass's records the 16-bit half is the final key.

constexpr uint32_t pos_chunk_rows = 1024;
constexpr uint32_t pos_chunk_shift = 10;
constexpr size_t pos_chunk_bytes = pos_chunk_rows * (sizeof(uint16_t) + sizeof(uint8_t));

// One chunk: where its two arrays are. `high` is null for "no chunk".
struct pos_chunk {
    uint16_t* high;
    uint8_t* low;
};

// Reserve allocations of one sort: a first one of min(n / 1024 + 1, 256)
// chunks, then 16 at a time. A pass never holds more than its chunk count
// plus 512 chunks (256 partly written bucket ranges each touch at most two
// chunks beyond their share), so 17 entries would do; one is kept spare.
constexpr uint32_t pos_reserve_limit = 18;
constexpr uint32_t pos_reserve_first_max = 256;
constexpr uint32_t pos_reserve_more = 16;

struct pos_table {
    pos_chunk* destination;  // chunk of each 1024 rows written by this pass
    pos_chunk* source;       // chunk of each 1024 rows read by this pass
    pos_chunk free_list;     // first idle chunk (high null: none)
    uint16_t* base_high;     // the base area's rows as two flat arrays,
    uint8_t* base_low;       // row i at base_high[i] and base_low[i]
    void* reserves[pos_reserve_limit];
    uint32_t reserve_count;
    uint32_t chunk_count;    // ceil(n / 1024)
    sort_work_areas* work;   // where the base area and the maps are kept
    // A reserve that cannot be had sets `failed` and hands out the spare
    // chunk instead, as often as asked: the pass runs on over memory it may
    // use, writing rows nobody reads, and the sort gives up after it.
    bool failed;
    uint16_t spare_high[pos_chunk_rows];
    uint8_t spare_low[pos_chunk_rows];
};

// Bytes of an area of `chunks` chunks.
inline size_t pos_area_bytes(uint32_t chunks) { return size_t(chunks) * pos_chunk_bytes; }

// Prepares `table` for a block of n rows (n >= 1): takes the kept base area
// and maps from `work` (replacing them when they are too small), points
// destination chunk i at base chunk i, empties the free list and the
// reserve list. False when the areas cannot be allocated.
bool pos_table_init(pos_table* table, uint32_t n, sort_work_areas& work);

// Allocates `chunks` chunks in one piece, records the piece on the reserve
// list and makes its chunks, in address order, the free list. The free list
// must be empty. When that fails: `failed`, and the spare chunk is the list.
void sort_reserve(pos_table* table, uint32_t chunks);

// Releases every reserve allocation of this sort (the base area stays).
void pos_table_release(pos_table* table);

// Puts a chunk whose rows have all been read back on the free list.
inline void pos_table_give(pos_table* table, pos_chunk chunk) {
    std::memcpy(chunk.high, &table->free_list, sizeof(pos_chunk));
    table->free_list = chunk;
}

// The chunk for destination slot `chunk_index`, taken from the free list
// (after a fresh reserve when the list is empty).
inline pos_chunk pos_table_take(pos_table* table, uint32_t chunk_index) {
    if (table->free_list.high == nullptr) {
        sort_reserve(table, pos_reserve_more);
    }
    pos_chunk chunk = table->free_list;
    std::memcpy(&table->free_list, chunk.high, sizeof(pos_chunk));
    table->destination[chunk_index] = chunk;
    return chunk;
}

#endif
