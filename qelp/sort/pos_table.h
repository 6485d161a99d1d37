#ifndef QELP_SORT_POS_TABLE_H
#define QELP_SORT_POS_TABLE_H

#include <cstdint>

// The row store of the limited-order sort. Each row holds a 24-bit extended
// position, split into a 16-bit and an 8-bit half so that a row costs three
// bytes. Rows live in chunks of 1024; a pass reads its source rows chunk by
// chunk and hands every chunk it has finished reading back to a free list,
// from which the same pass takes its destination chunks as it first writes
// into them. A pass therefore needs the base chunks plus a bounded reserve,
// never a second full table.
//
// chunk layout: | high: 1024 x u16 | low: 1024 x u8 | next_free (while idle) |
// In the final pass `low` holds output bytes and `high` is unused.

constexpr uint32_t pos_chunk_rows = 1024;
constexpr uint32_t pos_chunk_shift = 10;

struct pos_chunk {
    uint16_t high[pos_chunk_rows];
    uint8_t low[pos_chunk_rows];
    pos_chunk* next_free;
};

// Reserve allocations of one sort: a first one of min(n / 1024 + 1, 256)
// chunks, then 16 at a time. A pass never holds more than its chunk count
// plus 512 chunks (256 partly written bucket ranges each touch at most two
// chunks beyond their share), so 17 entries would do; one is kept spare.
constexpr uint32_t pos_reserve_limit = 18;
constexpr uint32_t pos_reserve_first_max = 256;
constexpr uint32_t pos_reserve_more = 16;

struct pos_table {
    pos_chunk** destination;  // chunk of each 1024 rows written by this pass
    pos_chunk** source;       // chunk of each 1024 rows read by this pass
    pos_chunk* free_list;     // idle chunks, linked through next_free
    pos_chunk* base;          // the kept base area (chunk_count chunks)
    pos_chunk* reserves[pos_reserve_limit];
    uint32_t reserve_count;
    uint32_t chunk_count;     // ceil(n / 1024)
};

// Prepares `table` for a block of n rows (n >= 1): takes the kept base area
// and maps from sort_work (replacing them when they are too small), points
// destination chunk i at base chunk i, empties the free list and the
// reserve list.
void pos_table_init(pos_table* table, uint32_t n);

// Allocates `chunks` chunks in one piece, records the piece on the reserve
// list and makes its chunks, in address order, the free list. The free list
// must be empty.
void sort_reserve(pos_table* table, uint32_t chunks);

// Releases every reserve allocation of this sort (the base area stays).
void pos_table_release(pos_table* table);

// The chunk for destination slot `chunk_index`, taken from the free list
// (after a fresh reserve when the list is empty).
inline pos_chunk* pos_table_take(pos_table* table, uint32_t chunk_index) {
    if (table->free_list == nullptr) {
        sort_reserve(table, pos_reserve_more);
    }
    pos_chunk* chunk = table->free_list;
    table->free_list = chunk->next_free;
    table->destination[chunk_index] = chunk;
    return chunk;
}

// Puts a chunk whose rows have all been read back on the free list.
inline void pos_table_give(pos_table* table, pos_chunk* chunk) {
    chunk->next_free = table->free_list;
    table->free_list = chunk;
}

#endif
