#include "sort/sort_pair_count.h"

// Four positions at a time: four equal keys (a run of one byte value) then
// cost one update instead of four that each wait for the one before, and
// distinct keys need no such wait either.
void count_neighbour_pairs(const uint8_t* block, uint32_t n, uint32_t* counts) {
    uint32_t previous = block[n - 1];
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint32_t b0 = block[i];
        const uint32_t b1 = block[i + 1];
        const uint32_t b2 = block[i + 2];
        const uint32_t b3 = block[i + 3];
        const uint32_t k0 = (b0 << 8) | previous;
        const uint32_t k1 = (b1 << 8) | b0;
        const uint32_t k2 = (b2 << 8) | b1;
        const uint32_t k3 = (b3 << 8) | b2;
        if (k0 == k1 && k0 == k2 && k0 == k3) {
            counts[k0] += 4;
        } else {
            ++counts[k0];
            ++counts[k1];
            ++counts[k2];
            ++counts[k3];
        }
        previous = b3;
    }
    for (; i < n; ++i) {
        const uint32_t byte = block[i];
        ++counts[(byte << 8) | previous];
        previous = byte;
    }
}
