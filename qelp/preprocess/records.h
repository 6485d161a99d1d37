#ifndef QELP_PREPROCESS_RECORDS_H
#define QELP_PREPROCESS_RECORDS_H

#include <cstdint>

// Reversible rearrangements applied to a block before it is sorted.
//
// Tabular data with fixed-size records sorts better when the bytes at equal
// offsets within the records sit together, and slowly changing values when
// they are replaced by their differences. The record grid and the
// differencing both restart at the first byte of every block. All byte
// arithmetic is modulo 256.

// Writes the n bytes of `source` to `destination` grouped by record offset:
// first the bytes at offsets 0, r, 2r, ..., then 1, r+1, ..., and so on.
// `source` and `destination` must not overlap. r = 0 writes nothing; r = 1
// and r >= n copy.
void split_records(const uint8_t* source, uint8_t* destination, uint32_t n, uint32_t r);

// Inverse of split_records: takes the n bytes of `source` in order and puts
// them back at offsets 0, r, 2r, ..., then 1, r+1, ... of `destination`.
// Non-overlapping buffers; r = 0 writes nothing.
void join_records(const uint8_t* source, uint8_t* destination, uint32_t n, uint32_t r);

// In place: byte 0 stays, every later byte becomes its difference from the
// original byte before it.
void delta_encode(uint8_t* buffer, uint32_t n);

// In place inverse of delta_encode: a running sum from byte 0.
void delta_decode(uint8_t* buffer, uint32_t n);

#endif
