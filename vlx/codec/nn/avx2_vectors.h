#ifndef VLX_CODEC_NN_AVX2_VECTORS_H
#define VLX_CODEC_NN_AVX2_VECTORS_H

// The few AVX2 building blocks the filter kernels share. Only files that
// pick their variant at run time include this; every function carries the
// target attribute, so the rest of the program builds for any x86.

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

#define VLX_AVX2 __attribute__((target("avx2")))

namespace vlx_avx2 {

VLX_AVX2 inline __m256i Load(const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

VLX_AVX2 inline void Store(int16_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// 1, -1 or 0 in every 16-bit lane as the value is positive, negative or
// zero: the multiplier vpsignw takes to apply a direction without a branch.
VLX_AVX2 inline __m256i SignVector(int32_t value) {
    return _mm256_set1_epi16(static_cast<int16_t>((value > 0) - (value < 0)));
}

// Magnitudes of the newest 16 steps, oldest first.
VLX_AVX2 inline __m256i NewestMagnitudes() {
    return _mm256_setr_epi16(1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4);
}

// The coefficient moves of 16 window inputs for a direction `sign` (a
// SignVector): sign * sign(input), scaled by NewestMagnitudes in the newest
// vector of the window.
VLX_AVX2 inline __m256i OlderMove(const int16_t* window, __m256i sign) {
    return _mm256_sign_epi16(sign, Load(window));
}

VLX_AVX2 inline __m256i NewestMove(__m256i inputs, __m256i sign) {
    return _mm256_sign_epi16(_mm256_sign_epi16(NewestMagnitudes(), inputs), sign);
}

VLX_AVX2 inline __m256i NewestMove(const int16_t* window, __m256i sign) {
    return NewestMove(Load(window), sign);
}

// The wrapped 32-bit sum of the eight lanes.
VLX_AVX2 inline int32_t HorizontalSum(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(s);
}

// The four running sums of an unrolled loop, folded into one wrapped total.
VLX_AVX2 inline int32_t HorizontalSum(__m256i sum0, __m256i sum1, __m256i sum2, __m256i sum3) {
    return HorizontalSum(
        _mm256_add_epi32(_mm256_add_epi32(sum0, sum1), _mm256_add_epi32(sum2, sum3)));
}

}  // namespace vlx_avx2

#endif

#endif
