#ifndef QELP_CODER_RUN_LENGTH_H
#define QELP_CODER_RUN_LENGTH_H

#include <cstdint>

#include "coder/batch_model.h"

// Run lengths are a symbol of a 7-symbol length model (total 2^10) followed
// by raw bits:
//
//   length          symbol  raw bits, in order                      class
//   1, 2, 3, 4      0..3    none                                    1,2,2,3
//   5 .. 8          4       length - 5 (2 bits)                     3
//   9 .. 16         5       length - 9 (3 bits)                     4
//   17 .. 31        6       length (5 bits)                         4
//   32 .. 2^22 - 1  6       k - 5 (5 bits), length - 2^k (k bits),  4
//                           k = floor(log2 length)

// Codes `length` (1 <= length < 2^22) and counts the symbol; returns the
// run class.
uint8_t encode_run_length(batch_model* model, uint32_t length);

// Decodes a length into *length and counts the symbol; returns the run class.
// A damaged value is clamped and marks the block as damaged.
uint8_t decode_run_length(batch_model* model, uint32_t* length);

// Decodes a symbol of a batch model with total 2^10 and counts it.
int decode_batch_symbol(batch_model* model);

#endif
