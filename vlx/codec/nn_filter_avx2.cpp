#include "codec/nn_filter.h"

#include "codec/nn_filter_arithmetic.h"

// The order-16 filter with AVX2: its window of inputs, its coefficients and
// its moves are one vector each, so a whole sample is a few vector
// operations, with the moves formed from the inputs as the history kernels
// do (nn_history_kernels.h). Same results and same deferred training as the
// general routines.

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#define VLX_AVX2 __attribute__((target("avx2")))

namespace {

VLX_AVX2 inline __m256i Load(const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

VLX_AVX2 inline int32_t HorizontalSum(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(s);
}

// The moves of the 16-input window: sign * sign(input) * (1, 2 or 4 by age).
VLX_AVX2 inline __m256i Moves(const int16_t* window, int32_t sign) {
    const __m256i magnitudes =
        _mm256_setr_epi16(1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4);
    return _mm256_sign_epi16(_mm256_sign_epi16(magnitudes, Load(window)),
                             _mm256_set1_epi16(static_cast<int16_t>(sign)));
}

}  // namespace

VLX_AVX2 int32_t CNNFilter::Compress16AVX2(CNNFilter& f, int32_t a) {
    const int32_t position = f.m_position;
    int16_t* const window = f.m_input.get() + position - 16;
    int16_t* const coefficients = f.m_coefficients.get();
    // The previous sample's training (over the window a place older), then
    // this sample's prediction.
    const __m256i c = _mm256_add_epi16(Load(coefficients), Moves(window - 1, -f.m_pendingDirection));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(coefficients), c);
    const int32_t dot = HorizontalSum(_mm256_madd_epi16(Load(window), c));
    const int32_t output = static_cast<int32_t>(
        static_cast<uint32_t>(a) -
        static_cast<uint32_t>(NNPrediction(dot, f.m_roundAdd, f.m_shift)));
    window[16] = NNSaturate16(a);
    f.m_pendingDirection = NNNegatedSign(output);
    f.m_pendingHalving = true;
    if (position + 1 != f.m_historySize)
        f.m_position = position + 1;
    else
        f.Advance(position);
    return output;
}

VLX_AVX2 int32_t CNNFilter::Decompress16AVX2(CNNFilter& f, int32_t a) {
    if (f.m_pendingHalving) f.Settle();
    const int32_t position = f.m_position;
    int16_t* const window = f.m_input.get() + position - 16;
    int16_t* const coefficients = f.m_coefficients.get();
    const __m256i c = Load(coefficients);
    const int32_t dot = HorizontalSum(_mm256_madd_epi16(Load(window), c));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(coefficients),
                        _mm256_add_epi16(c, Moves(window, -NNNegatedSign(a))));
    const int32_t output = static_cast<int32_t>(
        static_cast<uint32_t>(a) +
        static_cast<uint32_t>(NNPrediction(dot, f.m_roundAdd, f.m_shift)));
    window[16] = NNSaturate16(output);
    if (position + 1 != f.m_historySize)
        f.m_position = position + 1;
    else
        f.Advance(position);
    return output;
}

#else

int32_t CNNFilter::Compress16AVX2(CNNFilter& f, int32_t a) { return CompressFromHistory(f, a); }
int32_t CNNFilter::Decompress16AVX2(CNNFilter& f, int32_t a) {
    return DecompressFromHistory(f, a);
}

#endif
