#ifndef VLX_CODEC_NN_NN_KERNELS_H
#define VLX_CODEC_NN_NN_KERNELS_H

#include <cstdint>

// The NN filter's two inner loops and their fused form. Every variant gives
// exactly the result of the plain one:
//   DotProduct     sum of input[i] * coefficients[i], 16x16-bit products, the
//                  sum in 32 bits with wrap-around;
//   Adapt          direction > 0 adds steps[i] to coefficients[i], < 0
//                  subtracts it, 0 leaves them; 16-bit wrap-around;
//   DotAndAdapt    the DotProduct with the coefficients as they were on
//                  entry, then Adapt;
//   AdaptAndDot    Adapt first, then the DotProduct with the adapted
//                  coefficients (this build's own fused form, which lets the
//                  compression side train and predict in one pass).
// n is a positive multiple of 16 (of 32 for the SSE2 variants). Vectors are
// read from arbitrary alignment, except that coefficients are 16-byte aligned
// (the filter aligns them to NN_COEFFICIENT_ALIGN).

using NNDotProductFn = int32_t (*)(const int16_t* input, const int16_t* coefficients, int32_t n);
using NNAdaptFn = void (*)(int16_t* coefficients, const int16_t* steps, int32_t direction,
                           int32_t n);
using NNDotProductAndAdaptFn = int32_t (*)(const int16_t* input, int16_t* coefficients,
                                           const int16_t* steps, int32_t direction, int32_t n);
using NNAdaptAndDotProductFn = int32_t (*)(const int16_t* input, int16_t* coefficients,
                                           const int16_t* steps, int32_t direction, int32_t n);

constexpr int32_t NN_COEFFICIENT_ALIGN = 32;

// Variant numbers as the RA, RC and RCA overrides name them. Numbers 2 (MMX),
// 4, 5 (floating point) and 6 (16-bit registers) belong to variants this
// build does not have; NN_KERNEL_AVX2 (8) is this build's own addition.
enum NNKernelVariant : int32_t {
    NN_KERNEL_PLAIN = 0,
    NN_KERNEL_SSE2 = 3,
    NN_KERNEL_INT32 = 7,   // DotProduct only: a straight 32-bit integer loop
    NN_KERNEL_AVX2 = 8,
};

// Plain integer loops, 16 values per pass: the definition of the results.
int32_t DotProductPlain(const int16_t* input, const int16_t* coefficients, int32_t n);
void AdaptCoefficientsPlain(int16_t* coefficients, const int16_t* steps, int32_t direction,
                            int32_t n);
int32_t DotProductAndAdaptPlain(const int16_t* input, int16_t* coefficients,
                                const int16_t* steps, int32_t direction, int32_t n);
int32_t AdaptAndDotProductPlain(const int16_t* input, int16_t* coefficients,
                                const int16_t* steps, int32_t direction, int32_t n);

// Straight one-value-per-pass loop (DotProduct variant 7).
int32_t DotProductInt32(const int16_t* input, const int16_t* coefficients, int32_t n);

// SSE2: 32 values per pass; n must be a multiple of 32. Run only when
// HasSSE2() holds.
int32_t DotProductSSE2(const int16_t* input, const int16_t* coefficients, int32_t n);
void AdaptCoefficientsSSE2(int16_t* coefficients, const int16_t* steps, int32_t direction,
                           int32_t n);
int32_t DotProductAndAdaptSSE2(const int16_t* input, int16_t* coefficients,
                               const int16_t* steps, int32_t direction, int32_t n);
int32_t AdaptAndDotProductSSE2(const int16_t* input, int16_t* coefficients,
                               const int16_t* steps, int32_t direction, int32_t n);

// AVX2: 16 values per vector, any multiple of 16. Run only when HasAVX2()
// holds.
int32_t DotProductAVX2(const int16_t* input, const int16_t* coefficients, int32_t n);
void AdaptCoefficientsAVX2(int16_t* coefficients, const int16_t* steps, int32_t direction,
                           int32_t n);
int32_t DotProductAndAdaptAVX2(const int16_t* input, int16_t* coefficients,
                               const int16_t* steps, int32_t direction, int32_t n);
int32_t AdaptAndDotProductAVX2(const int16_t* input, int16_t* coefficients,
                               const int16_t* steps, int32_t direction, int32_t n);

#endif
