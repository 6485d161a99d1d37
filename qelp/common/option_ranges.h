#ifndef QELP_COMMON_OPTION_RANGES_H
#define QELP_COMMON_OPTION_RANGES_H

#include <cstdint>

#include "common/settings.h"

// The ranges of the options and the layout of the record byte, read by the
// command line's scan, the library's check of qelp_options and the
// conversions between the two. The usage text prints the same ranges.

struct option_range {
    int32_t minimum;
    int32_t maximum;
};

constexpr option_range block_tenths_range{1, 41};  // -b, in 100 kB
constexpr option_range order_range{0, 255};        // -o; 1 and 2 are refused too
constexpr option_range record_size_range{1, 127};  // -r
constexpr option_range verbosity_range{0, 255};    // -v
constexpr option_range threads_range{0, static_cast<int32_t>(most_threads)};  // -j

// Record byte: bits 0-6 the record size, bit 7 the incremental flag.
constexpr uint8_t record_size_mask = 0x7F;
constexpr uint8_t incremental_flag = 0x80;

// Block sizes are whole multiples of this unit.
constexpr uint32_t block_unit = 32768;

// The block size -b gives for `tenths`: the multiple of 32768 at or above
// tenths x 100000.
constexpr uint32_t block_size_for_tenths(uint32_t tenths) { return (tenths * 100000u + 32767u) & 0x7FFF8000u; }

constexpr uint32_t smallest_block = block_size_for_tenths(block_tenths_range.minimum);
constexpr uint32_t largest_block = block_size_for_tenths(block_tenths_range.maximum);

// The library takes any whole number of units up to the largest block; the
// command line's -b gives only some of them.
constexpr bool block_size_valid(uint32_t bytes) {
    return bytes >= block_unit && bytes <= largest_block && bytes % block_unit == 0;
}

// 0 (unlimited) or 3 ... 255.
constexpr bool order_valid(uint32_t order) {
    return order == 0 || (order >= 3 && order <= static_cast<uint32_t>(order_range.maximum));
}

constexpr bool record_size_valid(uint32_t size) {
    return size >= static_cast<uint32_t>(record_size_range.minimum) &&
           size <= static_cast<uint32_t>(record_size_range.maximum);
}

constexpr uint8_t record_byte(uint32_t size, bool incremental) {
    return static_cast<uint8_t>((size & record_size_mask) | (incremental ? incremental_flag : 0u));
}

static_assert(largest_block == 4128768, "the block header's 24-bit lengths hold the largest block");
static_assert(smallest_block == 131072, "-b1 gives 131072 bytes");
static_assert(block_size_for_tenths(17) == default_block_size, "the default block size is what -b17 gives");
static_assert(record_size_range.maximum == record_size_mask, "every record size fits the record byte");
static_assert((record_size_mask & incremental_flag) == 0, "the flag and the size share no bit");

#endif
