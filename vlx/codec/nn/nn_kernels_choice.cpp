/*
 * Picks the function pointers a filter of a given order will call, starting from plain kernels,
 * raising them to the best variant the order and processor allow, then applying text overrides.
 * Each setter changes a pointer and its variant number together or leaves both alone, so a refused
 * request keeps the earlier choice. The fused adapt-then-dot pointer is derived last, from the
 * final variant numbers.
 */
#include "codec/nn/nn_kernels_choice.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "codec/nn/cpu_features.h"

namespace {

// Reads an override the way a C decimal conversion would: leading blanks and
// a sign allowed, digits up to the first non-digit, no digits reads 0.
// Numbers outside int32_t read as -1, which names no variant.
int32_t ReadOverride(const char* text) {
    // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would turn
    // a good number into -1.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // Where long has 64 bits the comparisons catch 3000000000; where it has 32, strtol itself
    // reports ERANGE.
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return -1;
    return static_cast<int32_t>(value);
}

// The SSE2 loops advance 32 values per pass, so an order of 16 would run 16 values past the
// arrays.
bool SuitsSSE2(int32_t order, const NNProcessor& processor) {
    return processor.sse2 && order % 32 == 0;
}

// No test of the order: the AVX2 loops take every multiple of 16.
bool SuitsAVX2(const NNProcessor& processor) { return processor.avx2; }

// An unsuitable or unknown variant returns before the number is recorded. Variant 7 lands in the
// default here, as it exists for the dot product only.
void SetAdapt(NNKernelSet& set, int32_t variant, int32_t order, const NNProcessor& processor) {
    switch (variant) {
    case NN_KERNEL_PLAIN:
        set.adapt = AdaptCoefficientsPlain;
        break;
    case NN_KERNEL_SSE2:
        if (!SuitsSSE2(order, processor)) return;
        set.adapt = AdaptCoefficientsSSE2;
        break;
    case NN_KERNEL_AVX2:
        if (!SuitsAVX2(processor)) return;
        set.adapt = AdaptCoefficientsAVX2;
        break;
    default:
        return;
    }
    set.adaptVariant = variant;
}

void SetDot(NNKernelSet& set, int32_t variant, int32_t order, const NNProcessor& processor) {
    switch (variant) {
    case NN_KERNEL_PLAIN:
        set.dot = DotProductPlain;
        break;
    case NN_KERNEL_SSE2:
        if (!SuitsSSE2(order, processor)) return;
        set.dot = DotProductSSE2;
        break;
    // Plain C++ that handles one value per pass, so neither order nor processor restricts it.
    case NN_KERNEL_INT32:
        set.dot = DotProductInt32;
        break;
    case NN_KERNEL_AVX2:
        if (!SuitsAVX2(processor)) return;
        set.dot = DotProductAVX2;
        break;
    default:
        return;
    }
    set.dotVariant = variant;
}

void SetDotAdapt(NNKernelSet& set, int32_t variant, int32_t order,
                 const NNProcessor& processor) {
    switch (variant) {
    case NN_KERNEL_PLAIN:
        set.dotAdapt = DotProductAndAdaptPlain;
        break;
    case NN_KERNEL_SSE2:
        if (!SuitsSSE2(order, processor)) return;
        set.dotAdapt = DotProductAndAdaptSSE2;
        break;
    case NN_KERNEL_AVX2:
        if (!SuitsAVX2(processor)) return;
        set.dotAdapt = DotProductAndAdaptAVX2;
        break;
    default:
        return;
    }
    set.dotAdaptVariant = variant;
}

}  // namespace

NNProcessor CurrentNNProcessor() {
    // A function-local static is initialised once, even when several threads arrive together.
    static const NNProcessor processor = {HasSSE2(), HasAVX2()};
    return processor;
}

NNKernelSet ChooseNNKernels(int32_t order, const NNProcessor& processor, const char* ra,
                            const char* rc, const char* rca) {
    NNKernelSet set = {};
    int32_t variant = NN_KERNEL_PLAIN;
    if (SuitsSSE2(order, processor)) variant = NN_KERNEL_SSE2;
    if (SuitsAVX2(processor)) variant = NN_KERNEL_AVX2;
    // The plain kernels suit every processor, so after these calls the three pointers are non-null
    // whatever is refused later.
    SetAdapt(set, NN_KERNEL_PLAIN, order, processor);
    SetDot(set, NN_KERNEL_PLAIN, order, processor);
    SetDotAdapt(set, NN_KERNEL_PLAIN, order, processor);
    SetAdapt(set, variant, order, processor);
    SetDot(set, variant, order, processor);
    SetDotAdapt(set, variant, order, processor);

    // With order 16 on an AVX2 processor, "3" is refused because 16 is not a multiple of 32, and
    // adapt stays AVX2; "abc" reads 0 and selects plain.
    if (ra != nullptr) SetAdapt(set, ReadOverride(ra), order, processor);
    if (rc != nullptr) SetDot(set, ReadOverride(rc), order, processor);
    if (rca != nullptr) SetDotAdapt(set, ReadOverride(rca), order, processor);

    // Must follow the overrides. With adapt at 8 and dot forced to 7 the numbers differ and
    // adaptDot keeps the null from the initialiser; dotAdapt has no say in it.
    if (set.adaptVariant == set.dotVariant) {
        switch (set.adaptVariant) {
        case NN_KERNEL_PLAIN: set.adaptDot = AdaptAndDotProductPlain; break;
        case NN_KERNEL_SSE2: set.adaptDot = AdaptAndDotProductSSE2; break;
        case NN_KERNEL_AVX2: set.adaptDot = AdaptAndDotProductAVX2; break;
        default: break;
        }
    }
    return set;
}

// An unset variable gives null, which means no override. The environment is read on each call,
// while the processor is identified once.
NNKernelSet ChooseNNKernels(int32_t order) {
    return ChooseNNKernels(order, CurrentNNProcessor(), std::getenv("RA"), std::getenv("RC"),
                           std::getenv("RCA"));
}
