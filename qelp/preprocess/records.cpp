/*
 * Regroups a block's bytes by their place in the record or replaces them by differences, each with
 * its inverse.
 */
#include "preprocess/records.h"

// With n = 7 and r = 3 the source indexes are taken in the order 0, 3, 6, 1, 4, 2, 5.
void split_records(const uint8_t* source, uint8_t* destination, uint32_t n, uint32_t r) {
    for (uint32_t offset = 0; offset < r && offset < n; ++offset) {
        // Step in 64 bits so that a record size near n cannot wrap the index.
        for (uint64_t i = offset; i < n; i += r) {
            *destination++ = source[i];
        }
    }
}

void join_records(const uint8_t* source, uint8_t* destination, uint32_t n, uint32_t r) {
    for (uint32_t offset = 0; offset < r && offset < n; ++offset) {
        for (uint64_t i = offset; i < n; i += r) {
            destination[i] = *source++;
        }
    }
}

void delta_encode(uint8_t* buffer, uint32_t n) {
    if (n == 0) {
        return;
    }
    uint8_t previous = buffer[0];
    for (uint32_t i = 1; i < n; ++i) {
        uint8_t current = buffer[i];
        buffer[i] = static_cast<uint8_t>(current - previous);
        previous = current;
    }
}

// Must run upwards, as buffer[i - 1] has to be decoded already: 10, 3, 255 gives 10, 13, 12, the
// last sum wrapping.
void delta_decode(uint8_t* buffer, uint32_t n) {
    for (uint32_t i = 1; i < n; ++i) {
        buffer[i] = static_cast<uint8_t>(buffer[i] + buffer[i - 1]);
    }
}
