#include "codec/nn/nn_filter.h"

#include "codec/nn/nn_filter_arithmetic.h"

// Short filters (orders 16, 32, 64) with AVX2: window, coefficients and
// moves are one to four vectors each, so a whole sample is a few vector
// operations without a kernel call or loop, with the moves formed from the
// inputs as the history kernels do (nn_history_kernels.h). Same results and
// same deferred training as the general routines.

#if defined(__i386__) || defined(__x86_64__)

#include "codec/nn/avx2_vectors.h"

namespace {

using vlx_avx2::Load;
using vlx_avx2::HorizontalSum;
using vlx_avx2::NewestMove;
using vlx_avx2::OlderMove;
using vlx_avx2::SignVector;

// Sum of window[i] * c[i] over the filter's vectors, after the previous
// sample's training (sign over the window a place older) when Train.
template <int32_t Vectors, bool Train>
VLX_AVX2 inline int32_t Pass(const int16_t* window, int16_t* coefficients, int32_t sign) {
    __m256i sum = _mm256_setzero_si256();
    for (int32_t v = 0; v < Vectors; v++) {
        __m256i c = Load(coefficients + 16 * v);
        if (Train) {
            const int16_t* older = window - 1 + 16 * v;
            c = _mm256_add_epi16(c, v == Vectors - 1 ? NewestMove(older, SignVector(sign))
                                                     : OlderMove(older, SignVector(sign)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(coefficients + 16 * v), c);
        }
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(Load(window + 16 * v), c));
    }
    return HorizontalSum(sum);
}

// Adds the moves of the window to the coefficients; `direction` is the
// training direction (1, -1 or 0) in every lane: the older vectors' moves
// take it as their value.
template <int32_t Vectors>
VLX_AVX2 inline void Train(const int16_t* window, int16_t* coefficients, __m256i direction) {
    for (int32_t v = 0; v < Vectors; v++) {
        const __m256i c = Load(coefficients + 16 * v);
        const int16_t* w = window + 16 * v;
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(coefficients + 16 * v),
            _mm256_add_epi16(c, v == Vectors - 1 ? NewestMove(w, direction) : OlderMove(w, direction)));
    }
}

// `value` saturated to 16 bits in the lowest lane, the other lanes 0: the
// stored input, formed by the pack instruction instead of two compares,
// with the sign of `value` (0 for 0), which is all the sign instructions
// read of their second operand.
VLX_AVX2 inline __m128i Saturated16(int32_t value) {
    return _mm_packs_epi32(_mm_cvtsi32_si128(value), _mm_setzero_si128());
}

// The 16 inputs after `window`: its last 15 and the lowest lane of `fresh`.
VLX_AVX2 inline __m256i ShiftIn(__m256i window, __m128i fresh) {
    return _mm256_alignr_epi8(
        _mm256_permute2x128_si256(window, _mm256_castsi128_si256(fresh), 0x21), window, 2);
}

VLX_AVX2 inline void StoreVector(int16_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

}  // namespace

// Order 16: the window and the one before it come from the vector
// copies (nn_filter.h), written whole by the previous sample.
VLX_AVX2 int32_t CNNFilter::CompressRecentAVX2(CNNFilter& f, int32_t a) {
    const int32_t position = f.m_position;
    int16_t* const coefficients = f.m_coefficients.get();
    const __m256i window = Load(f.m_recent[0]);
    const __m256i c = _mm256_add_epi16(Load(coefficients),
                                       NewestMove(Load(f.m_recent[1]), SignVector(-f.m_pendingDirection)));
    StoreVector(coefficients, c);
    const int32_t dot = HorizontalSum(_mm256_madd_epi16(window, c));
    const int32_t output = static_cast<int32_t>(
        static_cast<uint32_t>(a) -
        static_cast<uint32_t>(NNPrediction(dot, f.m_roundAdd, f.m_shift)));
    const __m128i stored = Saturated16(a);
    f.m_input.get()[position] = static_cast<int16_t>(_mm_extract_epi16(stored, 0));
    StoreVector(f.m_recent[1], window);
    StoreVector(f.m_recent[0], ShiftIn(window, stored));
    f.m_pendingDirection = NNNegatedSign(output);
    f.m_pendingHalving = true;
    if (position + 1 == f.m_historySize) return AdvanceAfter(f, position, output);
    f.m_position = position + 1;
    return output;
}

// Order 16 the other way, from the same copies, which it keeps current for
// either direction. The output feeds the next window at once: read back
// from the history, the window would be a wide load over the 2-byte store
// just made, which the processor cannot forward and serves only once the
// store has left, after everything before it in the program has finished.
// That tied the filter to the residual decoder's chain of divisions.
VLX_AVX2 int32_t CNNFilter::DecompressRecentAVX2(CNNFilter& f, int32_t a) {
    if (f.m_pendingHalving) return SettleThenDecompress(f, a);
    const int32_t position = f.m_position;
    int16_t* const coefficients = f.m_coefficients.get();
    const __m256i window = Load(f.m_recent[0]);
    const __m256i c = Load(coefficients);
    const int32_t dot = HorizontalSum(_mm256_madd_epi16(window, c));
    // The training direction is the sign of the residual; any lane value
    // of that sign serves the sign instructions, so the scalar sign
    // arithmetic is left out.
    const __m256i direction = _mm256_broadcastw_epi16(Saturated16(a));
    StoreVector(coefficients, _mm256_add_epi16(c, NewestMove(window, direction)));
    const int32_t output = static_cast<int32_t>(
        static_cast<uint32_t>(a) +
        static_cast<uint32_t>(NNPrediction(dot, f.m_roundAdd, f.m_shift)));
    const __m128i stored = Saturated16(output);
    f.m_input.get()[position] = static_cast<int16_t>(_mm_extract_epi16(stored, 0));
    StoreVector(f.m_recent[1], window);
    StoreVector(f.m_recent[0], ShiftIn(window, stored));
    if (position + 1 == f.m_historySize) return AdvanceAfter(f, position, output);
    f.m_position = position + 1;
    return output;
}

template <int32_t Vectors>
VLX_AVX2 int32_t CNNFilter::CompressShortAVX2(CNNFilter& f, int32_t a) {
    const int32_t position = f.m_position;
    int16_t* const window = f.m_input.get() + position - 16 * Vectors;
    // The previous sample's training, then this sample's prediction.
    const int32_t dot = Pass<Vectors, true>(window, f.m_coefficients.get(), -f.m_pendingDirection);
    const int32_t output = static_cast<int32_t>(
        static_cast<uint32_t>(a) -
        static_cast<uint32_t>(NNPrediction(dot, f.m_roundAdd, f.m_shift)));
    window[16 * Vectors] = NNSaturate16(a);
    f.m_pendingDirection = NNNegatedSign(output);
    f.m_pendingHalving = true;
    if (position + 1 == f.m_historySize) return AdvanceAfter(f, position, output);
    f.m_position = position + 1;
    return output;
}

template <int32_t Vectors>
VLX_AVX2 int32_t CNNFilter::DecompressShortAVX2(CNNFilter& f, int32_t a) {
    if (f.m_pendingHalving) return SettleThenDecompress(f, a);
    const int32_t position = f.m_position;
    int16_t* const window = f.m_input.get() + position - 16 * Vectors;
    int16_t* const coefficients = f.m_coefficients.get();
    const int32_t dot = Pass<Vectors, false>(window, coefficients, 0);
    Train<Vectors>(window, coefficients,
                   _mm256_sign_epi16(_mm256_set1_epi16(1), _mm256_broadcastw_epi16(Saturated16(a))));
    const int32_t output = static_cast<int32_t>(
        static_cast<uint32_t>(a) +
        static_cast<uint32_t>(NNPrediction(dot, f.m_roundAdd, f.m_shift)));
    window[16 * Vectors] = static_cast<int16_t>(_mm_extract_epi16(Saturated16(output), 0));
    if (position + 1 == f.m_historySize) return AdvanceAfter(f, position, output);
    f.m_position = position + 1;
    return output;
}

#else

int32_t CNNFilter::CompressRecentAVX2(CNNFilter& f, int32_t a) {
    return CompressFromHistory(f, a);
}
int32_t CNNFilter::DecompressRecentAVX2(CNNFilter& f, int32_t a) {
    return DecompressFromHistory(f, a);
}
template <int32_t Vectors>
int32_t CNNFilter::CompressShortAVX2(CNNFilter& f, int32_t a) {
    return CompressFromHistory(f, a);
}
template <int32_t Vectors>
int32_t CNNFilter::DecompressShortAVX2(CNNFilter& f, int32_t a) {
    return DecompressFromHistory(f, a);
}

#endif

template int32_t CNNFilter::CompressShortAVX2<1>(CNNFilter&, int32_t);
template int32_t CNNFilter::CompressShortAVX2<2>(CNNFilter&, int32_t);
template int32_t CNNFilter::CompressShortAVX2<4>(CNNFilter&, int32_t);
template int32_t CNNFilter::DecompressShortAVX2<1>(CNNFilter&, int32_t);
template int32_t CNNFilter::DecompressShortAVX2<2>(CNNFilter&, int32_t);
template int32_t CNNFilter::DecompressShortAVX2<4>(CNNFilter&, int32_t);
