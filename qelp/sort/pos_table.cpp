#include "sort/pos_table.h"

#include <cstdlib>

#include "cli/fail.h"
#include "sort/sort_work.h"

namespace {

// Chunk i of an area of `chunks` chunks.
inline pos_chunk area_chunk(uint8_t* area, uint32_t chunks, uint32_t i) {
    return pos_chunk{reinterpret_cast<uint16_t*>(area) + size_t(i) * pos_chunk_rows,
                     area + size_t(chunks) * pos_chunk_rows * sizeof(uint16_t) + size_t(i) * pos_chunk_rows};
}

}  // namespace

void pos_table_init(pos_table* table, uint32_t n) {
    uint32_t chunk_count = (n + pos_chunk_rows - 1) >> pos_chunk_shift;
    if (chunk_count > sort_work.chunk_capacity || sort_work.base == nullptr) {
        sort_release_large(sort_work.base, pos_area_bytes(sort_work.chunk_capacity));
        std::free(sort_work.destination);
        std::free(sort_work.source);
        sort_work.base = nullptr;
        sort_work.destination = nullptr;
        sort_work.source = nullptr;
        sort_work.chunk_capacity = 0;
        sort_work.base = static_cast<uint8_t*>(sort_allocate_large(pos_area_bytes(chunk_count)));
        sort_work.destination = static_cast<pos_chunk*>(sort_allocate(size_t(chunk_count) * sizeof(pos_chunk)));
        sort_work.source = static_cast<pos_chunk*>(sort_allocate(size_t(chunk_count) * sizeof(pos_chunk)));
        sort_work.chunk_capacity = chunk_count;
    }
    const pos_chunk first = area_chunk(sort_work.base, sort_work.chunk_capacity, 0);
    table->base_high = first.high;
    table->base_low = first.low;
    table->destination = sort_work.destination;
    table->source = sort_work.source;
    table->free_list = pos_chunk{nullptr, nullptr};
    table->reserve_count = 0;
    table->chunk_count = chunk_count;
    for (uint32_t i = 0; i < chunk_count; ++i) {
        table->destination[i] = area_chunk(sort_work.base, sort_work.chunk_capacity, i);
    }
}

void sort_reserve(pos_table* table, uint32_t chunks) {
    if (table->reserve_count == pos_reserve_limit) {
        // Cannot happen with the reserve sizes above; refuse rather than
        // lose track of an allocation.
        fail_error(error_alloc);
    }
    uint8_t* area = static_cast<uint8_t*>(sort_allocate(pos_area_bytes(chunks)));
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
    table->reserve_count = 0;
    table->free_list = pos_chunk{nullptr, nullptr};
}
