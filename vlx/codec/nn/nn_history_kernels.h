#ifndef VLX_CODEC_NN_NN_HISTORY_KERNELS_H
#define VLX_CODEC_NN_NN_HISTORY_KERNELS_H

#include <cstdint>

// Kernels that form the NN filter's adaptation steps from the input history
// instead of reading them from a step history.
//
// A step is stored as -4 * sign(v) for the unsaturated input v, and halved
// exactly twice afterwards: when the steps 4 and 8 places later arrive. So
// in a window of the last n inputs (oldest first, the newest at n - 1) the
// step at index i is -sign(input[i]) * (4 for the newest 4, 2 for the next
// 4, 1 for all older), and saturation keeps the sign. The adaptation by a
// direction -sign(r) (r the residual) therefore adds
//     sign(r) * sign(input[i]) * magnitude(i)
// to coefficient i: the step history is redundant, and the kernels below
// need neither its memory traffic nor its upkeep.
//
// `window` points at the oldest of the n inputs; n is a positive multiple of
// 16. `sign` is -1, 0 or +1 (the sign of the residual that drives the
// training). Arithmetic wraps as in the other NN kernels.

// Adapts by `sign` over the window of n inputs ending at window + n.
using NNHistoryAdaptFn = void (*)(int16_t* coefficients, const int16_t* window, int32_t sign,
                                  int32_t n);
// The dot product of the window with the coefficients on entry, then the
// adaptation by `sign` over the same window.
using NNHistoryDotAdaptFn = int32_t (*)(const int16_t* window, int16_t* coefficients,
                                        int32_t sign, int32_t n);
// The adaptation by `sign` over the window one place older (window - 1 to
// window + n - 1: the previous sample's), then the dot product of `window`
// with the adapted coefficients.
using NNHistoryAdaptDotFn = int32_t (*)(const int16_t* window, int16_t* coefficients,
                                        int32_t sign, int32_t n);

void HistoryAdaptPlain(int16_t* coefficients, const int16_t* window, int32_t sign, int32_t n);
int32_t HistoryDotAdaptPlain(const int16_t* window, int16_t* coefficients, int32_t sign,
                             int32_t n);
int32_t HistoryAdaptDotPlain(const int16_t* window, int16_t* coefficients, int32_t sign,
                             int32_t n);

// AVX2 forms; run only when HasAVX2() holds.
void HistoryAdaptAVX2(int16_t* coefficients, const int16_t* window, int32_t sign, int32_t n);
int32_t HistoryDotAdaptAVX2(const int16_t* window, int16_t* coefficients, int32_t sign,
                            int32_t n);
int32_t HistoryAdaptDotAVX2(const int16_t* window, int16_t* coefficients, int32_t sign,
                            int32_t n);

#endif
