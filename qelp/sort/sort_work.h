#ifndef QELP_SORT_SORT_WORK_H
#define QELP_SORT_SORT_WORK_H

#include <cstddef>
#include <cstdint>

// The work areas the sorts and the inverses keep from one block to the
// next. A run of equal-sized blocks allocates them once; a longer block
// replaces them by areas of exactly its own size, a shorter one reuses
// them. Each run owns one record; it lives until sort_work_release.
//
// Every area records its size in bytes, so that releasing them needs
// nothing of the sorts and inverses that fill them.

struct pos_chunk;

struct sort_work_areas {
    // Limited-order sort: the base area of chunks and the two row-to-chunk
    // maps, all sized for `chunk_capacity` chunks.
    uint8_t* base;
    size_t base_bytes;
    pos_chunk* destination;
    pos_chunk* source;
    uint32_t chunk_capacity;
    uint32_t reserves_used;  // reserve allocations the latest sort needed

    // Order-4 sort: 65536 pair counts and two arrays of `order4_capacity`
    // entries (the two nearest context bytes, the byte at the position).
    uint32_t* order4_counts;
    uint16_t* order4_high;
    uint8_t* order4_bytes;
    uint32_t order4_capacity;

    // The inverses: the successor table, `successor_bytes` long, for
    // `inverse_capacity` rows.
    uint32_t* successors;
    size_t successor_bytes;
    uint32_t inverse_capacity;

    // The unlimited inverse's chains: their pieces and segment records,
    // `chain_area_bytes` long.
    uint8_t* chain_area;
    size_t chain_area_bytes;
};

// Releases every kept area and zeroes the record; the next sort or inverse
// starts from nothing.
void sort_work_release(sort_work_areas& work);

// malloc / calloc, null when memory runs out; a request of zero bytes still
// returns a valid pointer.
void* sort_allocate(size_t bytes);
void* sort_allocate_zeroed(size_t bytes);

// For the block-sized tables that are read or written in random order: like
// sort_allocate, but an area of 2 MB or more is placed so that the kernel
// may back it with huge pages.
// Released only through sort_release_large with the same size (null is
// ignored).
void* sort_allocate_large(size_t bytes);
void sort_release_large(void* area, size_t bytes);

#endif
