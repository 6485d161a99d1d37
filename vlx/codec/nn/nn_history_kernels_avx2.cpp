/*
 * Trains the filter's coefficients from the signs of past inputs and, in two of the three kernels,
 * takes the prediction's dot product in the same pass. Each kernel walks the window oldest first
 * in vectors of 16 and leaves the newest vector, at n - 16, for last because it alone has
 * magnitudes above 1. The two fused kernels differ in order: one multiplies by the coefficients as
 * loaded, the other by the coefficients just adapted. On other processors the same names forward
 * to the plain loops.
 */
#include "codec/nn/nn_history_kernels.h"

#if defined(__i386__) || defined(__x86_64__)

#include "codec/nn/avx2_vectors.h"

// 16 values per vector. vpsignw does the sign products: vpsignw(d, x) is d,
// -d or 0 as x is positive, negative or zero. Every vector but the newest
// has magnitude 1 throughout, so its move is one vpsignw of the broadcast
// sign; the newest vector scales by its magnitudes first. The direction is
// data, not a branch: it is as good as random.

namespace {

using vlx_avx2::Load;
using vlx_avx2::Store;
using vlx_avx2::HorizontalSum;
using vlx_avx2::SignVector;
using vlx_avx2::OlderMove;
using vlx_avx2::NewestMove;

}  // namespace

VLX_AVX2 void HistoryAdaptAVX2(int16_t* coefficients, const int16_t* window, int32_t sign,
                               int32_t n) {
    const __m256i d = SignVector(sign);
    // Start of the newest vector. With n = 16 it is 0, so the loop is skipped and only the scaled
    // move runs.
    const int32_t last = n - 16;
    for (int32_t i = 0; i < last; i += 16)
        Store(coefficients + i, _mm256_add_epi16(Load(coefficients + i), OlderMove(window + i, d)));
    Store(coefficients + last,
          _mm256_add_epi16(Load(coefficients + last), NewestMove(window + last, d)));
}

// Each coefficient vector is loaded once and serves both the product and the update, so the sum
// sees the values on entry even though the store follows in the same pass.
VLX_AVX2 int32_t HistoryDotAdaptAVX2(const int16_t* window, int16_t* coefficients,
                                     int32_t sign, int32_t n) {
    const __m256i d = SignVector(sign);
    const int32_t last = n - 16;
    // Four independent sums keep one addition from waiting for the one before it. Addition wraps
    // modulo 2^32, so splitting the total this way cannot change it.
    __m256i sum0 = _mm256_setzero_si256();
    __m256i sum1 = _mm256_setzero_si256();
    __m256i sum2 = _mm256_setzero_si256();
    __m256i sum3 = _mm256_setzero_si256();
    int32_t i = 0;
    // The bound is last, not n, so that the newest vector never gets magnitude 1 here. For n =
    // 256, last is 240: blocks start at 0, 64 and 128, the single-vector loop takes 192, 208 and
    // 224, and 240 is left.
    for (; i + 64 <= last; i += 64) {
        const __m256i c0 = Load(coefficients + i);
        const __m256i c1 = Load(coefficients + i + 16);
        const __m256i c2 = Load(coefficients + i + 32);
        const __m256i c3 = Load(coefficients + i + 48);
        const __m256i x0 = Load(window + i);
        const __m256i x1 = Load(window + i + 16);
        const __m256i x2 = Load(window + i + 32);
        const __m256i x3 = Load(window + i + 48);
        sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(x0, c0));
        sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(x1, c1));
        sum2 = _mm256_add_epi32(sum2, _mm256_madd_epi16(x2, c2));
        sum3 = _mm256_add_epi32(sum3, _mm256_madd_epi16(x3, c3));
        Store(coefficients + i, _mm256_add_epi16(c0, _mm256_sign_epi16(d, x0)));
        Store(coefficients + i + 16, _mm256_add_epi16(c1, _mm256_sign_epi16(d, x1)));
        Store(coefficients + i + 32, _mm256_add_epi16(c2, _mm256_sign_epi16(d, x2)));
        Store(coefficients + i + 48, _mm256_add_epi16(c3, _mm256_sign_epi16(d, x3)));
    }
    for (; i < last; i += 16) {
        const __m256i c = Load(coefficients + i);
        const __m256i x = Load(window + i);
        sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(x, c));
        Store(coefficients + i, _mm256_add_epi16(c, _mm256_sign_epi16(d, x)));
    }
    const __m256i c = Load(coefficients + last);
    sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(Load(window + last), c));
    Store(coefficients + last, _mm256_add_epi16(c, NewestMove(window + last, d)));
    return HorizontalSum(sum0, sum1, sum2, sum3);
}

// Reads n + 1 inputs, from window - 1 to window + n - 1, so the caller must keep one valid value
// before the window.
VLX_AVX2 int32_t HistoryAdaptDotAVX2(const int16_t* window, int16_t* coefficients,
                                     int32_t sign, int32_t n) {
    const __m256i d = SignVector(sign);
    const int16_t* older = window - 1;
    const int32_t last = n - 16;
    __m256i sum0 = _mm256_setzero_si256();
    __m256i sum1 = _mm256_setzero_si256();
    __m256i sum2 = _mm256_setzero_si256();
    __m256i sum3 = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 64 <= last; i += 64) {
        // The move comes from the inputs one place older than those multiplied below: coefficient
        // i trains on window[i - 1], then predicts with window[i].
        const __m256i c0 = _mm256_add_epi16(Load(coefficients + i), OlderMove(older + i, d));
        const __m256i c1 =
            _mm256_add_epi16(Load(coefficients + i + 16), OlderMove(older + i + 16, d));
        const __m256i c2 =
            _mm256_add_epi16(Load(coefficients + i + 32), OlderMove(older + i + 32, d));
        const __m256i c3 =
            _mm256_add_epi16(Load(coefficients + i + 48), OlderMove(older + i + 48, d));
        Store(coefficients + i, c0);
        Store(coefficients + i + 16, c1);
        Store(coefficients + i + 32, c2);
        Store(coefficients + i + 48, c3);
        sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(Load(window + i), c0));
        sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(Load(window + i + 16), c1));
        sum2 = _mm256_add_epi32(sum2, _mm256_madd_epi16(Load(window + i + 32), c2));
        sum3 = _mm256_add_epi32(sum3, _mm256_madd_epi16(Load(window + i + 48), c3));
    }
    for (; i < last; i += 16) {
        const __m256i c = _mm256_add_epi16(Load(coefficients + i), OlderMove(older + i, d));
        Store(coefficients + i, c);
        sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(Load(window + i), c));
    }
    // Magnitudes count from the older window's end, so the 4s fall on window[n - 5] to window[n -
    // 2]; window[n - 1] takes no part in this training.
    const __m256i c = _mm256_add_epi16(Load(coefficients + last), NewestMove(older + last, d));
    Store(coefficients + last, c);
    sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(Load(window + last), c));
    return HorizontalSum(sum0, sum1, sum2, sum3);
}

#else

void HistoryAdaptAVX2(int16_t* coefficients, const int16_t* window, int32_t sign, int32_t n) {
    HistoryAdaptPlain(coefficients, window, sign, n);
}
int32_t HistoryDotAdaptAVX2(const int16_t* window, int16_t* coefficients, int32_t sign,
                            int32_t n) {
    return HistoryDotAdaptPlain(window, coefficients, sign, n);
}
int32_t HistoryAdaptDotAVX2(const int16_t* window, int16_t* coefficients, int32_t sign,
                            int32_t n) {
    return HistoryAdaptDotPlain(window, coefficients, sign, n);
}

#endif
