#ifndef VLX_CODEC_PREDICTOR_PREDICTOR_STAGE2_H
#define VLX_CODEC_PREDICTOR_PREDICTOR_STAGE2_H

#include <emmintrin.h>

#include <cstdint>

#include "codec/predictor/predictor_arithmetic.h"

// Stage 1 and stage 2 of the current predictor, shared by the compressor and
// its decompression twin so that both keep exactly the same state.
//
// Stage 2 predicts F(t) from P0 = F(t-1), P1..P3 = the three differences of
// F(t-1)..F(t-4), Q0 = G(t), Q1..Q4 = the four differences of G(t)..G(t-4).
// Each step makes one new difference of F and one of G; the older ones are
// those of the previous steps.
//
// P0..P3 and Q1..Q4 are one 4-lane vector each (SSE2, which every x86
// target of the program has), and so are their weights: the products, the
// sign-sign training and the move of the histories are a few vector
// operations instead of a dozen scalar ones per sample. Lane products keep
// only their low 32 bits, which is the wrap-around the format needs; the
// sums wrap the same way in any order.
//
// Everything is inline: it runs once per sample per channel.
//
// The two directions take different forms of the same arithmetic. In
// decompression the error is the NN filters' output, known without the
// prediction, and the scalar units are the residual decoder's, so the
// signs and sums are formed in vector registers. In compression the error
// is the value minus the prediction, so the chain from the weights through
// the prediction and the error's sign back to the weights runs once per
// sample, and the shorter scalar sign and separate sums serve it better.
enum class Stage2Direction { Compress, Decompress };

struct PredictorStage2 {
    int32_t lastA;  // x(t-1)
    int32_t lastB;  // b(t-1)
    int32_t lastG;  // G(t-1)
    alignas(16) int32_t historyF[4];  // P0..P3 of the coming step
    alignas(16) int32_t historyG[4];  // Q1..Q4 of the last step
    alignas(16) int32_t coeffA[4];
    int32_t coeffB[5];

    // Frame-start state: zero histories, coeffA 360, 317, -109, 98,
    // coeffB 0.
    void Flush() {
        lastA = lastB = lastG = 0;
        for (int32_t i = 0; i < 4; i++) historyF[i] = historyG[i] = 0;
        coeffA[0] = 360;
        coeffA[1] = 317;
        coeffA[2] = -109;
        coeffA[3] = 98;
        for (int32_t j = 0; j < 5; j++) coeffB[j] = 0;
    }

    // G(t) of the cross value b = b(t).
    int32_t FilterCross(int32_t b) const { return WrapSub(b, Stage1Prediction(lastB)); }

    // The stage-2 prediction of F(t), given G(t) and Q1 = G(t) - G(t-1):
    // (predA + (predB >> 1)) >> 10. In decompression the two dot products
    // share one horizontal sum.
    template <Stage2Direction Direction>
    int32_t Predict(int32_t g, int32_t q1) const {
        const __m128i sumA = LaneProducts(Load(coeffA), Load(historyF));
        const __m128i sumB = LaneProducts(Load(coeffB + 1), CrossHistory(q1));
        if (Direction == Stage2Direction::Compress) {
            const uint32_t predA = PairSum(sumA);
            const uint32_t predB = uint32_t(coeffB[0]) * uint32_t(g) + PairSum(sumB);
            return int32_t(predA + uint32_t(int32_t(predB) >> 1)) >> 10;
        }
        // The products' pair sums of A, then of B, in lanes 0 and 2 of each.
        const __m128i pairs = _mm_castps_si128(_mm_shuffle_ps(
            _mm_castsi128_ps(sumA), _mm_castsi128_ps(sumB), _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i sums = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1)));
        const uint32_t predA = uint32_t(_mm_cvtsi128_si32(sums));
        const uint32_t predB = uint32_t(coeffB[0]) * uint32_t(g) +
                               uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
        return int32_t(predA + uint32_t(int32_t(predB) >> 1)) >> 10;
    }

    // Trains by the sign of the stage-2 error (`error`), then moves the
    // histories on by one step: F(t) = f, G(t) = g, x(t) = a, b(t) = b.
    // Each weight moves by sign(error) * sign(its input), 0 or +-1.
    template <Stage2Direction Direction>
    void Update(int32_t error, int32_t f, int32_t g, int32_t q1, int32_t a, int32_t b) {
        const __m128i p = Load(historyF);
        const __m128i q = CrossHistory(q1);
        // The error's sign in the low half of each lane, 0 in the high half.
        __m128i scale;
        if (Direction == Stage2Direction::Compress) {
            const int32_t direction = Sign(error);
            scale = _mm_set1_epi32(direction & 0xFFFF);
            coeffB[0] = WrapAdd(coeffB[0], direction * Sign(g));
        } else {
            scale = _mm_and_si128(LaneSigns(_mm_shuffle_epi32(_mm_cvtsi32_si128(error), 0)),
                                  _mm_set1_epi32(0xFFFF));
            coeffB[0] = WrapAdd(coeffB[0], _mm_cvtsi128_si32(Moves(_mm_cvtsi32_si128(g), scale)));
        }
        Store(coeffA, _mm_add_epi32(Load(coeffA), Moves(p, scale)));
        Store(coeffB + 1, _mm_add_epi32(Load(coeffB + 1), Moves(q, scale)));

        // P0..P3 become F(t), F(t) - F(t-1), P1, P2: shift a lane up,
        // negate the old P0 in lane 1 and add F(t) to lanes 0 and 1.
        const __m128i lane1 = _mm_setr_epi32(0, -1, 0, 0);
        __m128i shifted = _mm_xor_si128(_mm_slli_si128(p, 4), lane1);
        shifted = _mm_sub_epi32(shifted, lane1);
        const __m128i fresh = _mm_shuffle_epi32(_mm_cvtsi32_si128(f), _MM_SHUFFLE(1, 1, 0, 0));
        Store(historyF, _mm_add_epi32(shifted, fresh));
        Store(historyG, q);
        lastG = g;
        lastA = a;
        lastB = b;
    }

private:
    static __m128i Load(const int32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static void Store(int32_t* p, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }

    // The lane products (low 32 bits of each) summed in pairs: lanes 0
    // and 2 hold a0 b0 + a1 b1 and a2 b2 + a3 b3, wrapped.
    static __m128i LaneProducts(__m128i a, __m128i b) {
        const __m128i even = _mm_mul_epu32(a, b);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
        return _mm_add_epi32(even, odd);
    }

    // The wrapped sum of lanes 0 and 2.
    static uint32_t PairSum(__m128i v) {
        return uint32_t(_mm_cvtsi128_si32(v)) + uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(v, v)));
    }

    // -1, 0 or 1 per lane as the lane is negative, zero or positive.
    static __m128i LaneSigns(__m128i v) {
        const __m128i zero = _mm_setzero_si128();
        return _mm_sub_epi32(_mm_cmpgt_epi32(zero, v), _mm_cmpgt_epi32(v, zero));
    }

    // Q1..Q4 of this step: Q1 and the last step's Q1..Q3.
    __m128i CrossHistory(int32_t q1) const {
        return _mm_or_si128(_mm_slli_si128(Load(historyG), 4), _mm_cvtsi32_si128(q1));
    }

    // sign(error) * sign(v) per lane, given `scale` from the error's sign.
    // The lane signs are -1, 0 or 1, whose low 16 bits (0xFFFF, 0, 1) read
    // as signed halves are the sign again and whose high halves meet the
    // zero of `scale`: one multiply-add of 16-bit halves forms the product
    // in each lane.
    static __m128i Moves(__m128i v, __m128i scale) { return _mm_madd_epi16(LaneSigns(v), scale); }
};

#endif
