#include "sort/sort_order4.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "sort/sort_pair_count.h"
#include "sort/sort_work.h"

// Pass one distributes positions forward by the two farther context bytes
// and keeps, per row, the two nearer ones and the byte itself. Pass two
// walks those rows backward and places each by the two nearer bytes,
// counting down from the bucket ends; walking backward with decreasing
// counters is as stable as walking forward with increasing ones.

namespace {

bool prepare_areas(sort_work_areas& work, uint32_t n) {
    if (work.order4_counts == nullptr) {
        work.order4_counts = static_cast<uint32_t*>(sort_allocate_zeroed(65536 * sizeof(uint32_t)));
        if (work.order4_counts == nullptr) {
            return false;
        }
    } else {
        std::memset(work.order4_counts, 0, 65536 * sizeof(uint32_t));
    }
    if (work.order4_high == nullptr || work.order4_capacity < n) {
        std::free(work.order4_high);
        std::free(work.order4_bytes);
        work.order4_high = nullptr;
        work.order4_bytes = nullptr;
        work.order4_capacity = 0;
        work.order4_high = static_cast<uint16_t*>(sort_allocate(size_t(n) * sizeof(uint16_t)));
        work.order4_bytes = static_cast<uint8_t*>(sort_allocate(n));
        if (work.order4_high == nullptr || work.order4_bytes == nullptr) {
            return false;  // the areas held are released with the others
        }
        work.order4_capacity = n;
    }
    return true;
}

}  // namespace

qelp_status sort_block_order4(uint8_t* buffer, uint32_t n, uint32_t* index, sort_work_areas& work) {
    assert(n >= 5);
    if (!prepare_areas(work, n)) {
        return qelp_status::work_memory;
    }
    uint32_t* starts = work.order4_counts;
    uint16_t* high = work.order4_high;
    uint8_t* bytes = work.order4_bytes;

    count_neighbour_pairs(buffer, n, starts);
    uint32_t sum = 0;
    for (uint32_t key = 0; key < 65536; ++key) {
        uint32_t count = starts[key];
        starts[key] = sum;
        sum += count;
    }

    // Position n - 1 comes last in the first pass, so its row is the last
    // of its bucket.
    uint32_t key = (uint32_t(buffer[n - 4]) << 8) | buffer[n - 5];
    uint32_t row = key < 65535 ? starts[key + 1] - 1 : n - 1;

    // window = B[i-1] B[i-2] B[i-3] B[i-4], nearest in the top byte
    uint32_t window = (uint32_t(buffer[n - 1]) << 24) | (uint32_t(buffer[n - 2]) << 16) |
                      (uint32_t(buffer[n - 3]) << 8) | buffer[n - 4];
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t slot = starts[window & 0xFFFF]++;
        high[slot] = static_cast<uint16_t>(window >> 16);
        bytes[slot] = buffer[i];
        window = (window >> 8) | (uint32_t(buffer[i]) << 24);
    }

    // Each counter now stands at the end of its bucket; the nearer pairs
    // form the same multiset as the farther ones, so the buckets agree.
    uint32_t new_row = 0;
    for (uint32_t j = n; j-- > 0;) {
        uint32_t target = --starts[high[j]];
        buffer[target] = bytes[j];
        if (j == row) {
            new_row = target;
        }
    }
    *index = new_row;
    return qelp_status::ok;
}
