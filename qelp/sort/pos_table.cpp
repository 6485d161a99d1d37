/*
 * Sets up the chunks in which a sort keeps its table, and adds to them while it runs. The main
 * area and the two chunk lists belong to the sort_work_areas and are kept from one table to the
 * next, growing only when a larger table needs it. Areas from sort_reserve belong to the table
 * itself. Call pos_table_init first and pos_table_release last, and check `failed` after
 * reserving.
 */
#include "sort/pos_table.h"

#include <cstdlib>


namespace {

// Chunk i of an area of `chunks` chunks.
inline pos_chunk area_chunk(uint8_t* area, uint32_t chunks, uint32_t i) {
    // The 16-bit parts of all chunks come first and the low parts follow, so the same `chunks`
    // must be passed for every chunk of an area; another value would move the low parts.
    return pos_chunk{reinterpret_cast<uint16_t*>(area) + size_t(i) * pos_chunk_rows,
                     area + size_t(chunks) * pos_chunk_rows * sizeof(uint16_t) + size_t(i) * pos_chunk_rows};
}

}  // namespace

bool pos_table_init(pos_table* table, uint32_t n, sort_work_areas& work) {
    uint32_t chunk_count = (n + pos_chunk_rows - 1) >> pos_chunk_shift;
    table->work = &work;
    table->failed = false;
    table->free_list = pos_chunk{nullptr, nullptr};
    table->reserve_count = 0;
    if (chunk_count > work.chunk_capacity || work.base == nullptr) {
        sort_release_large(work.base, work.base_bytes);
        std::free(work.destination);
        std::free(work.source);
        // Cleared right after the release, so that a failed allocation below leaves no pointer to
        // freed memory and a capacity of 0.
        work.base = nullptr;
        work.base_bytes = 0;
        work.destination = nullptr;
        work.source = nullptr;
        work.chunk_capacity = 0;
        work.base = static_cast<uint8_t*>(sort_allocate_large(pos_area_bytes(chunk_count)));
        if (work.base == nullptr) {
            return false;
        }
        work.base_bytes = pos_area_bytes(chunk_count);
        work.destination = static_cast<pos_chunk*>(sort_allocate(size_t(chunk_count) * sizeof(pos_chunk)));
        work.source = static_cast<pos_chunk*>(sort_allocate(size_t(chunk_count) * sizeof(pos_chunk)));
        if (work.destination == nullptr || work.source == nullptr) {
            return false;  // what was had stays kept, for the release
        }
        work.chunk_capacity = chunk_count;
    }
    // Laid out by the kept capacity, not by chunk_count: an area made for 10 chunks keeps its low
    // parts behind all 10 even when only 4 are in use.
    const pos_chunk first = area_chunk(work.base, work.chunk_capacity, 0);
    table->base_high = first.high;
    table->base_low = first.low;
    table->destination = work.destination;
    table->source = work.source;
    table->chunk_count = chunk_count;
    for (uint32_t i = 0; i < chunk_count; ++i) {
        table->destination[i] = area_chunk(work.base, work.chunk_capacity, i);
    }
    return true;
}

void sort_reserve(pos_table* table, uint32_t chunks) {
    // A full reserve list cannot happen with the reserve sizes above; it is
    // refused rather than lose track of an allocation.
    uint8_t* area = nullptr;
    if (table->reserve_count < pos_reserve_limit) {
        area = static_cast<uint8_t*>(sort_allocate(pos_area_bytes(chunks)));
    }
    if (area == nullptr) {
        // Nothing is returned, so the failure is only noted here; the spare chunk is given to the
        // list in place of the new ones.
        table->failed = true;
        pos_table_give(table, pos_chunk{table->spare_high, table->spare_low});
        return;
    }
    table->reserves[table->reserve_count++] = area;
    // Given back last to first, the chunks lie on the list in address order.
    for (uint32_t i = chunks; i-- > 0;) {
        pos_table_give(table, area_chunk(area, chunks, i));
    }
}

void pos_table_release(pos_table* table) {
    for (uint32_t i = 0; i < table->reserve_count; ++i) {
        std::free(table->reserves[i]);
    }
    // Chunks on the free list may lie in the areas just freed, so the list is dropped too. The
    // work areas are left alone.
    table->reserve_count = 0;
    table->free_list = pos_chunk{nullptr, nullptr};
}
