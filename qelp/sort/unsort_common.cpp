/*
 * Turns byte counts, supplied or tallied here, into the first row of each byte value's bucket, and
 * keeps the successor table that is reused from block to block. Growing that table frees the old
 * one, so no walk over it may still be pending.
 */
#include <cstring>

#include "sort/unsort_common.h"
#include "sort/unsort.h"

void unsort_bucket_starts(const uint8_t* block, uint32_t n, uint32_t* starts) {
    // Four interleaved tables keep the count loop from stalling on runs of
    // one byte value.
    uint32_t partial[4][256];
    std::memset(partial, 0, sizeof(partial));
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++partial[0][block[i]];
        ++partial[1][block[i + 1]];
        ++partial[2][block[i + 2]];
        ++partial[3][block[i + 3]];
    }
    for (; i < n; ++i) {
        ++partial[0][block[i]];
    }
    uint32_t sum = 0;
    for (uint32_t c = 0; c < 256; ++c) {
        uint32_t count = partial[0][c] + partial[1][c] + partial[2][c] + partial[3][c];
        // Counts of 1 for byte 0 and 2 for byte 1 give starts 0, 1, then 3 for every later value.
        starts[c] = sum;
        sum += count;
    }
    starts[256] = n;
}

bool unsort_starts_from_counts(const uint32_t* counts, uint32_t n, uint32_t* starts) {
    // In 32 bits, counts of 4294967295 and 6 would wrap to 5 and pass for n = 5.
    uint64_t sum = 0;
    for (uint32_t c = 0; c < 256; ++c) {
        starts[c] = static_cast<uint32_t>(sum);
        sum += counts[c];
    }
    if (sum != n) {
        return false;
    }
    starts[256] = n;
    return true;
}

bool unsort_starts(const uint8_t* block, uint32_t n, const uint32_t* counts, uint32_t* starts) {
    if (counts != nullptr) {
        return unsort_starts_from_counts(counts, n, starts);
    }
    unsort_bucket_starts(block, n, starts);
    return true;
}

size_t unsort_table_bytes(uint32_t rows) { return size_t(rows) * sizeof(uint32_t); }

uint32_t* unsort_prepare_areas(sort_work_areas& work, uint32_t n) {
    if (work.successors == nullptr || work.inverse_capacity < n) {
        sort_release_large(work.successors, work.successor_bytes);
        // Cleared before allocating, so that a failure leaves an empty record rather than a freed
        // pointer.
        work.successors = nullptr;
        work.successor_bytes = 0;
        work.inverse_capacity = 0;
        work.successors = static_cast<uint32_t*>(sort_allocate_large(unsort_table_bytes(n)));
        if (work.successors == nullptr) {
            return nullptr;
        }
        work.successor_bytes = unsort_table_bytes(n);
        work.inverse_capacity = n;
    }
    return work.successors;
}

// The extra row covers the division's remainder: n = 10 asks for 3 rows, 12 bytes.
uint8_t* unsort_spare_bytes(sort_work_areas& work, uint32_t n) {
    // A table for n rows holds 4 n bytes; a quarter of the rows is enough.
    return reinterpret_cast<uint8_t*>(unsort_prepare_areas(work, n / 4 + 1));
}
