/*
 * Computes wrapping 32-bit dot products of 16-bit inputs and coefficients, and moves the
 * coefficients by plus or minus a step vector, either alone or fused with the dot product in one
 * pass. The fused entry points send short filters to loops that carry the direction as a vector,
 * and longer ones to loops compiled for a fixed sign. The two fused orders differ in which
 * coefficients the product sees: those on entry or those just adapted. On other processors the
 * same names forward to the plain kernels.
 */
#include "codec/nn/nn_kernels.h"

#if defined(__i386__) || defined(__x86_64__)

#include "codec/nn/avx2_vectors.h"

// AVX2 kernels: 16 values per vector, four vectors per pass while at least 64
// values remain, then single vectors, so every multiple of 16 is served.
// vpmaddwd, vpaddd and vpaddw/vpsubw wrap exactly like the plain loops (see
// the SSE2 file for the one pmaddwd pair that overflows). All loads are
// unaligned; the coefficients are only guaranteed 16-byte alignment.

namespace {

using vlx_avx2::Load;
using vlx_avx2::Store;
using vlx_avx2::HorizontalSum;
using vlx_avx2::SignVector;

// Sign is a compile-time constant, so one instruction remains. Zero would fall into the
// subtraction, which is why the loops that can be built with Sign == 0 test for it before calling
// this.
template <int Sign>
VLX_AVX2 inline __m256i Step(__m256i c, __m256i s) {
    return Sign > 0 ? _mm256_add_epi16(c, s) : _mm256_sub_epi16(c, s);
}

// Dot product with the coefficients on entry; then add (Sign > 0), subtract
// (Sign < 0) or leave (Sign == 0) the steps.
template <int Sign>
VLX_AVX2 int32_t DotAdaptLoop(const int16_t* input, int16_t* coefficients,
                              const int16_t* steps, int32_t n) {
    // Each lane collects sums of two neighbouring products: inputs 1, 2 with coefficients 3, 4 add
    // 11 to one lane. Four separate sums keep the additions of one pass from waiting on each
    // other.
    __m256i sum0 = _mm256_setzero_si256();
    __m256i sum1 = _mm256_setzero_si256();
    __m256i sum2 = _mm256_setzero_si256();
    __m256i sum3 = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 64 <= n; i += 64) {
        __m256i c0 = Load(coefficients + i);
        __m256i c1 = Load(coefficients + i + 16);
        __m256i c2 = Load(coefficients + i + 32);
        __m256i c3 = Load(coefficients + i + 48);
        sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(Load(input + i), c0));
        sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(Load(input + i + 16), c1));
        sum2 = _mm256_add_epi32(sum2, _mm256_madd_epi16(Load(input + i + 32), c2));
        sum3 = _mm256_add_epi32(sum3, _mm256_madd_epi16(Load(input + i + 48), c3));
        // c0 to c3 still hold the values the products used, so these stores cannot disturb the
        // result. For Sign == 0 nothing is stored and steps is not read.
        if (Sign != 0) {
            Store(coefficients + i, Step<Sign>(c0, Load(steps + i)));
            Store(coefficients + i + 16, Step<Sign>(c1, Load(steps + i + 16)));
            Store(coefficients + i + 32, Step<Sign>(c2, Load(steps + i + 32)));
            Store(coefficients + i + 48, Step<Sign>(c3, Load(steps + i + 48)));
        }
    }
    // Takes what the wide passes left: n = 96 gives one pass of 64, then single vectors at 64 and
    // 80. A length that is not a multiple of 16 would make the last vector read and write beyond
    // n.
    for (; i < n; i += 16) {
        __m256i c = Load(coefficients + i);
        sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(Load(input + i), c));
        if (Sign != 0) Store(coefficients + i, Step<Sign>(c, Load(steps + i)));
    }
    // The grouping of the partial sums does not matter, because addition modulo 2^32 gives the
    // same total in any order. With n = 0 no loop runs and the sums are still zero.
    return HorizontalSum(sum0, sum1, sum2, sum3);
}

// Adapt first, then the dot product with the new coefficients.
template <int Sign>
VLX_AVX2 int32_t AdaptDotLoop(const int16_t* input, int16_t* coefficients,
                              const int16_t* steps, int32_t n) {
    __m256i sum0 = _mm256_setzero_si256();
    __m256i sum1 = _mm256_setzero_si256();
    __m256i sum2 = _mm256_setzero_si256();
    __m256i sum3 = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 64 <= n; i += 64) {
        __m256i c0 = Load(coefficients + i);
        __m256i c1 = Load(coefficients + i + 16);
        __m256i c2 = Load(coefficients + i + 32);
        __m256i c3 = Load(coefficients + i + 48);
        // The registers are replaced before the products below, so the dot product sees the new
        // coefficients without loading them back from memory.
        if (Sign != 0) {
            c0 = Step<Sign>(c0, Load(steps + i));
            c1 = Step<Sign>(c1, Load(steps + i + 16));
            c2 = Step<Sign>(c2, Load(steps + i + 32));
            c3 = Step<Sign>(c3, Load(steps + i + 48));
            Store(coefficients + i, c0);
            Store(coefficients + i + 16, c1);
            Store(coefficients + i + 32, c2);
            Store(coefficients + i + 48, c3);
        }
        sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(Load(input + i), c0));
        sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(Load(input + i + 16), c1));
        sum2 = _mm256_add_epi32(sum2, _mm256_madd_epi16(Load(input + i + 32), c2));
        sum3 = _mm256_add_epi32(sum3, _mm256_madd_epi16(Load(input + i + 48), c3));
    }
    // The tail keeps the same order as the wide pass: step, store, then multiply.
    for (; i < n; i += 16) {
        __m256i c = Load(coefficients + i);
        if (Sign != 0) {
            c = Step<Sign>(c, Load(steps + i));
            Store(coefficients + i, c);
        }
        sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(Load(input + i), c));
    }
    return HorizontalSum(sum0, sum1, sum2, sum3);
}

// Below this length the kernels take the direction as data (vpsignw: the
// steps times the sign of the direction) rather than branching on it: the
// direction is the sign of a residual, as good as random, and a missed
// branch costs more than the whole pass over a short filter.
constexpr int32_t kSignedBelow = 256;

// Steps times the sign of the direction: added, they adapt either way.
VLX_AVX2 inline __m256i SignedSteps(const int16_t* steps, __m256i direction) {
    // vpsignw keeps a step where the direction lane is positive, negates it where negative and
    // zeroes it where zero. Negating -32768 wraps to -32768 again, yet adding that equals
    // subtracting the original modulo 2^16, so the result still matches the subtracting loop.
    return _mm256_sign_epi16(Load(steps), direction);
}

// Sums with the coefficients as they were and stores the adapted ones in the same pass. A zero
// direction needs no case of its own: the steps become zero and the same values are written back.
VLX_AVX2 int32_t DotAdaptSigned(const int16_t* input, int16_t* coefficients,
                                const int16_t* steps, __m256i direction, int32_t n) {
    __m256i sum = _mm256_setzero_si256();
    for (int32_t i = 0; i < n; i += 16) {
        const __m256i c = Load(coefficients + i);
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(Load(input + i), c));
        Store(coefficients + i, _mm256_add_epi16(c, SignedSteps(steps + i, direction)));
    }
    return HorizontalSum(sum);
}

VLX_AVX2 int32_t AdaptDotSigned(const int16_t* input, int16_t* coefficients,
                                const int16_t* steps, __m256i direction, int32_t n) {
    __m256i sum = _mm256_setzero_si256();
    for (int32_t i = 0; i < n; i += 16) {
        // The adapted vector is both stored and multiplied, which is the whole difference from
        // DotAdaptSigned.
        const __m256i c = _mm256_add_epi16(Load(coefficients + i), SignedSteps(steps + i, direction));
        Store(coefficients + i, c);
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(Load(input + i), c));
    }
    return HorizontalSum(sum);
}

// Instantiated for 1 and -1 only; a zero direction is dropped by the caller. Blocks do not depend
// on each other, so the unrolling affects speed and not results.
template <int Sign>
VLX_AVX2 void AdaptLoop(int16_t* coefficients, const int16_t* steps, int32_t n) {
    int32_t i = 0;
    for (; i + 64 <= n; i += 64) {
        Store(coefficients + i, Step<Sign>(Load(coefficients + i), Load(steps + i)));
        Store(coefficients + i + 16,
              Step<Sign>(Load(coefficients + i + 16), Load(steps + i + 16)));
        Store(coefficients + i + 32,
              Step<Sign>(Load(coefficients + i + 32), Load(steps + i + 32)));
        Store(coefficients + i + 48,
              Step<Sign>(Load(coefficients + i + 48), Load(steps + i + 48)));
    }
    for (; i < n; i += 16)
        Store(coefficients + i, Step<Sign>(Load(coefficients + i), Load(steps + i)));
}

}  // namespace

// Leaves the coefficients untouched, with the same split into wide passes and single vectors as
// the fused loops, and so the same need for a multiple of 16.
VLX_AVX2 int32_t DotProductAVX2(const int16_t* input, const int16_t* coefficients, int32_t n) {
    __m256i sum0 = _mm256_setzero_si256();
    __m256i sum1 = _mm256_setzero_si256();
    __m256i sum2 = _mm256_setzero_si256();
    __m256i sum3 = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 64 <= n; i += 64) {
        sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(Load(input + i), Load(coefficients + i)));
        sum1 = _mm256_add_epi32(
            sum1, _mm256_madd_epi16(Load(input + i + 16), Load(coefficients + i + 16)));
        sum2 = _mm256_add_epi32(
            sum2, _mm256_madd_epi16(Load(input + i + 32), Load(coefficients + i + 32)));
        sum3 = _mm256_add_epi32(
            sum3, _mm256_madd_epi16(Load(input + i + 48), Load(coefficients + i + 48)));
    }
    for (; i < n; i += 16)
        sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(Load(input + i), Load(coefficients + i)));
    return HorizontalSum(sum0, sum1, sum2, sum3);
}

// Only the sign of direction counts, not its size; zero returns without touching memory. This one
// branches at every length, unlike the fused kernels below.
VLX_AVX2 void AdaptCoefficientsAVX2(int16_t* coefficients, const int16_t* steps,
                                    int32_t direction, int32_t n) {
    if (direction > 0)
        AdaptLoop<1>(coefficients, steps, n);
    else if (direction < 0)
        AdaptLoop<-1>(coefficients, steps, n);
}

VLX_AVX2 int32_t DotProductAndAdaptAVX2(const int16_t* input, int16_t* coefficients,
                                        const int16_t* steps, int32_t direction, int32_t n) {
    // A filter of 240 values goes through the signed loop, one of 256 through the loops built for
    // a fixed sign. Both routes give identical sums and coefficients, so the threshold can move
    // without changing output.
    if (n < kSignedBelow)
        return DotAdaptSigned(input, coefficients, steps, SignVector(direction), n);
    if (direction > 0) return DotAdaptLoop<1>(input, coefficients, steps, n);
    if (direction < 0) return DotAdaptLoop<-1>(input, coefficients, steps, n);
    return DotAdaptLoop<0>(input, coefficients, steps, n);
}

// Equals AdaptCoefficientsAVX2 followed by DotProductAVX2, but loads and stores each coefficient
// vector once.
VLX_AVX2 int32_t AdaptAndDotProductAVX2(const int16_t* input, int16_t* coefficients,
                                        const int16_t* steps, int32_t direction, int32_t n) {
    if (n < kSignedBelow)
        return AdaptDotSigned(input, coefficients, steps, SignVector(direction), n);
    if (direction > 0) return AdaptDotLoop<1>(input, coefficients, steps, n);
    if (direction < 0) return AdaptDotLoop<-1>(input, coefficients, steps, n);
    return AdaptDotLoop<0>(input, coefficients, steps, n);
}

#else

// Without x86 intrinsics these definitions keep the names linkable, since the kernel choice takes
// their addresses on every platform.
int32_t DotProductAVX2(const int16_t* input, const int16_t* coefficients, int32_t n) {
    return DotProductPlain(input, coefficients, n);
}
void AdaptCoefficientsAVX2(int16_t* coefficients, const int16_t* steps, int32_t direction,
                           int32_t n) {
    AdaptCoefficientsPlain(coefficients, steps, direction, n);
}
int32_t DotProductAndAdaptAVX2(const int16_t* input, int16_t* coefficients,
                               const int16_t* steps, int32_t direction, int32_t n) {
    return DotProductAndAdaptPlain(input, coefficients, steps, direction, n);
}
int32_t AdaptAndDotProductAVX2(const int16_t* input, int16_t* coefficients,
                               const int16_t* steps, int32_t direction, int32_t n) {
    return AdaptAndDotProductPlain(input, coefficients, steps, direction, n);
}

#endif
