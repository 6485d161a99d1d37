#ifndef VLX_CODEC_NN_NN_KERNELS_CHOICE_H
#define VLX_CODEC_NN_NN_KERNELS_CHOICE_H

#include <cstdint>

#include "codec/nn/nn_kernels.h"

// The kernels one NN filter runs, with the variant number of each.
// adaptDot, the fused form of the compression side, is present only when
// adapt and dot are the same variant (it is then that variant's); otherwise
// the filter runs the two chosen kernels one after the other.
struct NNKernelSet {
    NNAdaptFn adapt;
    NNDotProductFn dot;
    NNDotProductAndAdaptFn dotAdapt;
    NNAdaptAndDotProductFn adaptDot;  // may be null
    int32_t adaptVariant;
    int32_t dotVariant;
    int32_t dotAdaptVariant;
};

// What the choice may use of the processor.
struct NNProcessor {
    bool sse2;
    bool avx2;
};

// The processor this program runs on (identified once).
NNProcessor CurrentNNProcessor();

// Chooses the kernels for a filter of `order`:
//   1. plain for all three;
//   2. SSE2 for all three when order is a multiple of 32 and the processor
//      has SSE2;
//   3. AVX2 for all three when the processor has AVX2;
//   4. each override text that is not null (RA -> adapt, RC -> dot,
//      RCA -> dotAdapt) is read as a decimal integer (non-numbers read 0) and
//      replaces its kernel when the number names a variant of that kernel
//      which exists in this build and suits the order and the processor;
//      any other number leaves the kernel as chosen.
// Override numbers: 0 plain, 3 SSE2, 8 AVX2; for RC also 7 (straight loop).
NNKernelSet ChooseNNKernels(int32_t order, const NNProcessor& processor, const char* ra,
                            const char* rc, const char* rca);

// The same for the current processor and the RA, RC, RCA environment.
NNKernelSet ChooseNNKernels(int32_t order);

#endif
