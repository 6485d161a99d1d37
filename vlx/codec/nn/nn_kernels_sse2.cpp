/*
 * The same dot product and coefficient update as the plain kernels, on vectors of eight 16-bit
 * values taken four at a time. The public functions turn the run-time direction into a template
 * argument once, so the loops themselves carry no direction test. Lengths must be multiples of 32
 * and coefficients must start on a 16-byte boundary; inputs and steps may start anywhere.
 */
#include "codec/nn/nn_kernels.h"

#if defined(__i386__) || defined(__x86_64__)

#include <emmintrin.h>

// SSE2 kernels, 32 values per pass. pmaddwd forms pairwise sums of 16x16-bit
// products in 32 bits; the only pair that can exceed int32_t is
// (-32768)*(-32768) twice, which pmaddwd wraps to 0x80000000 - the same value
// the plain kernel's modular sum gives. paddd and paddw/psubw wrap like the
// plain loops. Inputs and steps are loaded unaligned; the coefficients are
// 16-byte aligned.

#define VLX_SSE2 __attribute__((target("sse2")))

namespace {

// Folds four lanes into one by adding the swapped halves, then the swapped neighbours: 1, 2, 3, 4
// becomes 4, 6, 4, 6 and then 10 in the lowest lane, which is returned. Overflow wraps, as in the
// plain sum.
VLX_SSE2 inline int32_t HorizontalSum(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}

// For inputs and steps, whose start may fall on any 16-bit value.
VLX_SSE2 inline __m128i LoadU(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Faults on an address that is not a multiple of 16 bytes. The loops move by 8 values, which is 16
// bytes, so an aligned first coefficient keeps all later ones aligned.
VLX_SSE2 inline __m128i LoadA(const int16_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

// Has the same alignment requirement as LoadA, so it serves for coefficients only.
VLX_SSE2 inline void StoreA(int16_t* p, __m128i v) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}

// Sign == 0 would subtract, so AdaptDotLoop guards its calls and AdaptLoop is built for 1 and -1
// only.
template <int Sign>
VLX_SSE2 inline __m128i Step(__m128i c, __m128i s) {
    return Sign > 0 ? _mm_add_epi16(c, s) : _mm_sub_epi16(c, s);
}

// Add (Sign > 0), subtract (Sign < 0) or only read (Sign == 0) the steps
// while taking the dot product with the coefficients as they were.
template <int Sign>
VLX_SSE2 int32_t DotAdaptLoop(const int16_t* input, int16_t* coefficients,
                              const int16_t* steps, int32_t n) {
    // The first and third vectors of a pass go to sum0, the second and fourth to sum1, giving two
    // shorter dependency chains. They are joined at the end, and modular addition makes the split
    // invisible in the result.
    __m128i sum0 = _mm_setzero_si128();
    __m128i sum1 = _mm_setzero_si128();
    // Every pass handles a full 32 values: n = 64 takes two, n = 0 takes none and returns 0, and n
    // = 48 would run 16 values past the end.
    for (int32_t i = 0; i < n; i += 32) {
        __m128i c0 = LoadA(coefficients + i);
        __m128i c1 = LoadA(coefficients + i + 8);
        __m128i c2 = LoadA(coefficients + i + 16);
        __m128i c3 = LoadA(coefficients + i + 24);
        sum0 = _mm_add_epi32(sum0, _mm_madd_epi16(LoadU(input + i), c0));
        sum1 = _mm_add_epi32(sum1, _mm_madd_epi16(LoadU(input + i + 8), c1));
        sum0 = _mm_add_epi32(sum0, _mm_madd_epi16(LoadU(input + i + 16), c2));
        sum1 = _mm_add_epi32(sum1, _mm_madd_epi16(LoadU(input + i + 24), c3));
        // The sign is known at compile time, so one of these branches survives, or neither for
        // Sign == 0, when the coefficients are not written. The products above used c0 to c3 as
        // loaded, so storing now does not affect them.
        if (Sign > 0) {
            StoreA(coefficients + i, _mm_add_epi16(c0, LoadU(steps + i)));
            StoreA(coefficients + i + 8, _mm_add_epi16(c1, LoadU(steps + i + 8)));
            StoreA(coefficients + i + 16, _mm_add_epi16(c2, LoadU(steps + i + 16)));
            StoreA(coefficients + i + 24, _mm_add_epi16(c3, LoadU(steps + i + 24)));
        } else if (Sign < 0) {
            StoreA(coefficients + i, _mm_sub_epi16(c0, LoadU(steps + i)));
            StoreA(coefficients + i + 8, _mm_sub_epi16(c1, LoadU(steps + i + 8)));
            StoreA(coefficients + i + 16, _mm_sub_epi16(c2, LoadU(steps + i + 16)));
            StoreA(coefficients + i + 24, _mm_sub_epi16(c3, LoadU(steps + i + 24)));
        }
    }
    return HorizontalSum(_mm_add_epi32(sum0, sum1));
}

// Adapt first, then the dot product with the new coefficients.
template <int Sign>
VLX_SSE2 int32_t AdaptDotLoop(const int16_t* input, int16_t* coefficients,
                              const int16_t* steps, int32_t n) {
    __m128i sum0 = _mm_setzero_si128();
    __m128i sum1 = _mm_setzero_si128();
    for (int32_t i = 0; i < n; i += 32) {
        __m128i c0 = LoadA(coefficients + i);
        __m128i c1 = LoadA(coefficients + i + 8);
        __m128i c2 = LoadA(coefficients + i + 16);
        __m128i c3 = LoadA(coefficients + i + 24);
        // Runs before the products so that they use the updated registers. For Sign == 0 the
        // loaded coefficients go straight to the products, and steps is not read.
        if (Sign != 0) {
            c0 = Step<Sign>(c0, LoadU(steps + i));
            c1 = Step<Sign>(c1, LoadU(steps + i + 8));
            c2 = Step<Sign>(c2, LoadU(steps + i + 16));
            c3 = Step<Sign>(c3, LoadU(steps + i + 24));
            StoreA(coefficients + i, c0);
            StoreA(coefficients + i + 8, c1);
            StoreA(coefficients + i + 16, c2);
            StoreA(coefficients + i + 24, c3);
        }
        sum0 = _mm_add_epi32(sum0, _mm_madd_epi16(LoadU(input + i), c0));
        sum1 = _mm_add_epi32(sum1, _mm_madd_epi16(LoadU(input + i + 8), c1));
        sum0 = _mm_add_epi32(sum0, _mm_madd_epi16(LoadU(input + i + 16), c2));
        sum1 = _mm_add_epi32(sum1, _mm_madd_epi16(LoadU(input + i + 24), c3));
    }
    return HorizontalSum(_mm_add_epi32(sum0, sum1));
}

// Updates coefficients without needing the input. The inner loop covers the four vectors of one
// 32-value pass, and each vector is loaded, stepped and stored before the next.
template <int Sign>
VLX_SSE2 void AdaptLoop(int16_t* coefficients, const int16_t* steps, int32_t n) {
    for (int32_t i = 0; i < n; i += 32) {
        for (int32_t k = 0; k < 32; k += 8) {
            __m128i c = LoadA(coefficients + i + k);
            __m128i s = LoadU(steps + i + k);
            StoreA(coefficients + i + k, Step<Sign>(c, s));
        }
    }
}

}  // namespace

// Reads the coefficients without changing them. They still have to be aligned, because they go
// through LoadA, while the input may slide by single values.
VLX_SSE2 int32_t DotProductSSE2(const int16_t* input, const int16_t* coefficients, int32_t n) {
    __m128i sum0 = _mm_setzero_si128();
    __m128i sum1 = _mm_setzero_si128();
    for (int32_t i = 0; i < n; i += 32) {
        sum0 = _mm_add_epi32(sum0, _mm_madd_epi16(LoadU(input + i), LoadA(coefficients + i)));
        sum1 = _mm_add_epi32(sum1,
                             _mm_madd_epi16(LoadU(input + i + 8), LoadA(coefficients + i + 8)));
        sum0 = _mm_add_epi32(sum0,
                             _mm_madd_epi16(LoadU(input + i + 16), LoadA(coefficients + i + 16)));
        sum1 = _mm_add_epi32(sum1,
                             _mm_madd_epi16(LoadU(input + i + 24), LoadA(coefficients + i + 24)));
    }
    return HorizontalSum(_mm_add_epi32(sum0, sum1));
}

// A zero direction matches neither branch and leaves the coefficients untouched. Its size is
// ignored: 5 and 1 both add the steps once.
VLX_SSE2 void AdaptCoefficientsSSE2(int16_t* coefficients, const int16_t* steps,
                                    int32_t direction, int32_t n) {
    if (direction > 0)
        AdaptLoop<1>(coefficients, steps, n);
    else if (direction < 0)
        AdaptLoop<-1>(coefficients, steps, n);
}

// The direction is tested once per call rather than once per vector. Zero still needs the dot
// product, so it gets its own instantiation instead of returning early.
VLX_SSE2 int32_t DotProductAndAdaptSSE2(const int16_t* input, int16_t* coefficients,
                                        const int16_t* steps, int32_t direction, int32_t n) {
    if (direction > 0) return DotAdaptLoop<1>(input, coefficients, steps, n);
    if (direction < 0) return DotAdaptLoop<-1>(input, coefficients, steps, n);
    return DotAdaptLoop<0>(input, coefficients, steps, n);
}

// Gives what AdaptCoefficientsSSE2 followed by DotProductSSE2 would, in one walk over the arrays.
// It must not be swapped with DotProductAndAdaptSSE2: for a non-zero direction the sums generally
// differ.
VLX_SSE2 int32_t AdaptAndDotProductSSE2(const int16_t* input, int16_t* coefficients,
                                        const int16_t* steps, int32_t direction, int32_t n) {
    if (direction > 0) return AdaptDotLoop<1>(input, coefficients, steps, n);
    if (direction < 0) return AdaptDotLoop<-1>(input, coefficients, steps, n);
    return AdaptDotLoop<0>(input, coefficients, steps, n);
}

#else

// Not an x86 build: the choice never selects these (no SSE2); they fall back
// to the plain definition so the program still links.
int32_t DotProductSSE2(const int16_t* input, const int16_t* coefficients, int32_t n) {
    return DotProductPlain(input, coefficients, n);
}
void AdaptCoefficientsSSE2(int16_t* coefficients, const int16_t* steps, int32_t direction,
                           int32_t n) {
    AdaptCoefficientsPlain(coefficients, steps, direction, n);
}
int32_t DotProductAndAdaptSSE2(const int16_t* input, int16_t* coefficients,
                               const int16_t* steps, int32_t direction, int32_t n) {
    return DotProductAndAdaptPlain(input, coefficients, steps, direction, n);
}
int32_t AdaptAndDotProductSSE2(const int16_t* input, int16_t* coefficients,
                               const int16_t* steps, int32_t direction, int32_t n) {
    return AdaptAndDotProductPlain(input, coefficients, steps, direction, n);
}

#endif
