#ifndef QELP_SORT_SORT_UNLIMITED_H
#define QELP_SORT_SORT_UNLIMITED_H

#include <cstdint>

#include "common/report.h"
#include "common/status.h"

// Forward block-sorting transform of unlimited order (order byte 0).
//
// Row keys are the prefixes B[0 .. p], p = 0 .. n-1, each read backwards
// (B[p], B[p-1], ..., B[0]) and compared as unsigned bytes; a key that runs
// out while matching sorts first. The row of prefix p outputs B[p + 1], the
// row of the whole block outputs B[0], and the index is the row of the whole
// block (p = n - 1).
//
// Example: "abracadabra" gives "bdbcarraaaa", index 4.
//
// Replaces B[0 .. n-1] by the transformed block and stores the index; any
// n >= 1 (the pipeline calls it for n >= 6). With a `progress` sink it
// reports 256 progress digits, '0' + (c mod 10) for byte values c = 0 ..
// 255, one at a time. Time is linear in n whatever the data. Work
// memory is allocated per call: the 4n-byte row table, plus, while the rows
// are built, n / 4 bytes of type bits and the name buckets of the suffix
// sorter's recursion (about 1.3n bytes on random data, little on text).
// Out of memory: work_memory, with the block left in an undefined state.
qelp_status sort_block_unlimited(uint8_t* buffer, uint32_t n, uint32_t* index, const report_sink* progress);

#endif
