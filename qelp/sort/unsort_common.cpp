#include <cstring>

#include "cli/fail.h"
#include "sort/sort_work.h"
#include "sort/unsort_common.h"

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
        starts[c] = sum;
        sum += count;
    }
    starts[256] = n;
}

void unsort_starts_from_counts(const uint32_t* counts, uint32_t n, uint32_t* starts) {
    uint64_t sum = 0;
    for (uint32_t c = 0; c < 256; ++c) {
        starts[c] = static_cast<uint32_t>(sum);
        sum += counts[c];
    }
    if (sum != n) {
        fail_error(error_inconsistent);
    }
    starts[256] = n;
}

void unsort_starts(const uint8_t* block, uint32_t n, const uint32_t* counts, uint32_t* starts) {
    if (counts != nullptr) {
        unsort_starts_from_counts(counts, n, starts);
    } else {
        unsort_bucket_starts(block, n, starts);
    }
}

size_t unsort_table_bytes(uint32_t rows) { return size_t(rows) * sizeof(uint32_t); }

uint32_t* unsort_prepare_areas(uint32_t n) {
    if (sort_work.successors == nullptr || sort_work.inverse_capacity < n) {
        sort_release_large(sort_work.successors, unsort_table_bytes(sort_work.inverse_capacity));
        sort_work.successors = nullptr;
        sort_work.inverse_capacity = 0;
        sort_work.successors = static_cast<uint32_t*>(sort_allocate_large(unsort_table_bytes(n)));
        sort_work.inverse_capacity = n;
    }
    return sort_work.successors;
}

uint8_t* unsort_spare_bytes(uint32_t n) {
    // A table for n rows holds 4 n bytes; a quarter of the rows is enough.
    return reinterpret_cast<uint8_t*>(unsort_prepare_areas(n / 4 + 1));
}
