#include "sort/pos_table.h"

#include <cstdlib>

#include "cli/fail.h"
#include "sort/sort_work.h"

void pos_table_init(pos_table* table, uint32_t n) {
    uint32_t chunk_count = (n + pos_chunk_rows - 1) >> pos_chunk_shift;
    if (chunk_count > sort_work.chunk_capacity || sort_work.base == nullptr) {
        sort_release_large(sort_work.base, size_t(sort_work.chunk_capacity) * sizeof(pos_chunk));
        std::free(sort_work.destination);
        std::free(sort_work.source);
        sort_work.base = nullptr;
        sort_work.destination = nullptr;
        sort_work.source = nullptr;
        sort_work.chunk_capacity = 0;
        sort_work.base = static_cast<pos_chunk*>(sort_allocate_large(size_t(chunk_count) * sizeof(pos_chunk)));
        sort_work.destination =
            static_cast<pos_chunk**>(sort_allocate(size_t(chunk_count) * sizeof(pos_chunk*)));
        sort_work.source = static_cast<pos_chunk**>(sort_allocate(size_t(chunk_count) * sizeof(pos_chunk*)));
        sort_work.chunk_capacity = chunk_count;
    }
    table->base = sort_work.base;
    table->destination = sort_work.destination;
    table->source = sort_work.source;
    table->free_list = nullptr;
    table->reserve_count = 0;
    table->chunk_count = chunk_count;
    for (uint32_t i = 0; i < chunk_count; ++i) {
        table->destination[i] = table->base + i;
    }
}

void sort_reserve(pos_table* table, uint32_t chunks) {
    if (table->reserve_count == pos_reserve_limit) {
        // Cannot happen with the reserve sizes above; refuse rather than
        // lose track of an allocation.
        fail_error(error_alloc);
    }
    pos_chunk* area = static_cast<pos_chunk*>(sort_allocate(size_t(chunks) * sizeof(pos_chunk)));
    table->reserves[table->reserve_count++] = area;
    for (uint32_t i = 0; i + 1 < chunks; ++i) {
        area[i].next_free = area + i + 1;
    }
    area[chunks - 1].next_free = table->free_list;
    table->free_list = area;
}

void pos_table_release(pos_table* table) {
    for (uint32_t i = 0; i < table->reserve_count; ++i) {
        std::free(table->reserves[i]);
    }
    table->reserve_count = 0;
    table->free_list = nullptr;
}
