#include "sort/sort_unlimited.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "sort/sort_work.h"
#include "sort/suffix_array.h"

// A prefix read backwards is a suffix of the reversed block, and "runs out
// first, sorts first" is the usual suffix order, so the rows are exactly the
// suffix array of the reversed block. Building it by induced sorting keeps
// the time linear on long repeats, where comparing prefixes byte by byte
// would be quadratic. The order is a strict total one, so the result does
// not depend on how it is computed.
//
// With R the reversed block, row r holding suffix i = sa[r] stands for
// prefix p = n - 1 - i and outputs B[p + 1] = R[i - 1]; suffix 0 (the whole
// block) outputs B[0] = R[n - 1].

qelp_status sort_block_unlimited(uint8_t* buffer, uint32_t n, uint32_t* index, const report_sink* progress) {
    assert(n < 0x80000000u);
    *index = 0;
    if (n == 0) {
        return qelp_status::ok;
    }
    int32_t* rows = static_cast<int32_t*>(sort_allocate_large(size_t(n) * sizeof(int32_t)));
    if (rows == nullptr) {
        return qelp_status::work_memory;
    }
    std::reverse(buffer, buffer + n);
    if (!suffix_array_build(buffer, static_cast<int32_t>(n), rows)) {
        sort_release_large(rows, size_t(n) * sizeof(int32_t));
        return qelp_status::work_memory;
    }

    // Rows come in buckets of their first key byte; the progress digits
    // mark the buckets as they are emitted.
    uint32_t bucket_end[256] = {};
    for (uint32_t i = 0; i < n; ++i) {
        ++bucket_end[buffer[i]];
    }
    for (uint32_t c = 1; c < 256; ++c) {
        bucket_end[c] += bucket_end[c - 1];
    }
    uint32_t row = 0;
    for (uint32_t c = 0; c < 256; ++c) {
        if (progress != nullptr) {
            report(*progress, "%c", '0' + int(c % 10));
        }
        for (; row < bucket_end[c]; ++row) {
            uint32_t suffix = static_cast<uint32_t>(rows[row]);
            if (suffix == 0) {
                *index = row;
                rows[row] = buffer[n - 1];
            } else {
                rows[row] = buffer[suffix - 1];
            }
        }
    }
    for (uint32_t r = 0; r < n; ++r) {
        buffer[r] = static_cast<uint8_t>(rows[r]);
    }
    sort_release_large(rows, size_t(n) * sizeof(int32_t));
    return qelp_status::ok;
}
