#ifndef VLX_CODEC_PREDICTOR_STAGE2_H
#define VLX_CODEC_PREDICTOR_STAGE2_H

#include <cstdint>

#include "codec/predictor_arithmetic.h"

// Stage 1 and stage 2 of the current predictor, shared by the compressor and
// its decompression twin so that both keep exactly the same state.
//
// Stage 2 predicts F(t) from P0 = F(t-1), P1..P3 = the three differences of
// F(t-1)..F(t-4), Q0 = G(t), Q1..Q4 = the four differences of G(t)..G(t-4).
// Each step makes one new difference of F and one of G; the older ones are
// those of the previous steps. So the state keeps F(t-1), G(t-1) and rolling
// arrays of the differences and of their signs (which the training needs):
// a step writes one place in each instead of moving whole histories. The
// arrays are copied down once every kRoll steps; that changes no value.
//
// Everything is inline: it runs once per sample per channel.
struct PredictorStage2 {
    static constexpr int32_t kKeep = 3;     // differences a step reads back
    static constexpr int32_t kRoll = 256;   // steps between copy-downs
    static constexpr int32_t kSize = kRoll + kKeep;

    int32_t lastA;      // x(t-1)
    int32_t lastB;      // b(t-1)
    int32_t lastF;      // F(t-1): P0 of the coming step
    int32_t signLastF;  // sign of lastF
    int32_t lastG;      // G(t-1)
    int32_t position;   // next place of the rolling arrays; the kKeep before
                        // it are P1..P3 (Q2..Q4), newest last
    int32_t coeffA[4];
    int32_t coeffB[5];
    int32_t diffF[kSize];  // differences of F
    int32_t signF[kSize];
    int32_t diffG[kSize];  // differences of G
    int32_t signG[kSize];

    // Frame-start state: zero histories, coeffA 360, 317, -109, 98,
    // coeffB 0.
    void Flush() {
        lastA = lastB = lastF = signLastF = lastG = 0;
        position = kKeep;
        for (int32_t i = 0; i < kKeep; i++) diffF[i] = signF[i] = diffG[i] = signG[i] = 0;
        coeffA[0] = 360;
        coeffA[1] = 317;
        coeffA[2] = -109;
        coeffA[3] = 98;
        for (int32_t j = 0; j < 5; j++) coeffB[j] = 0;
    }

    // G(t) of the cross value b = b(t).
    int32_t FilterCross(int32_t b) const { return WrapSub(b, Stage1Prediction(lastB)); }

    // The stage-2 prediction of F(t), given G(t) and Q1 = G(t) - G(t-1):
    // (predA + (predB >> 1)) >> 10.
    int32_t Predict(int32_t g, int32_t q1) const {
        const int32_t* f = diffF + position;
        const int32_t* d = diffG + position;
        const uint32_t predA = uint32_t(coeffA[0]) * uint32_t(lastF) +
                               uint32_t(coeffA[1]) * uint32_t(f[-1]) +
                               uint32_t(coeffA[2]) * uint32_t(f[-2]) +
                               uint32_t(coeffA[3]) * uint32_t(f[-3]);
        const uint32_t predB = uint32_t(coeffB[0]) * uint32_t(g) +
                               uint32_t(coeffB[1]) * uint32_t(q1) +
                               uint32_t(coeffB[2]) * uint32_t(d[-1]) +
                               uint32_t(coeffB[3]) * uint32_t(d[-2]) +
                               uint32_t(coeffB[4]) * uint32_t(d[-3]);
        return int32_t(predA + uint32_t(int32_t(predB) >> 1)) >> 10;
    }

    // Trains by the sign of the stage-2 error (`error`), then moves the
    // histories on by one step: F(t) = f, G(t) = g, x(t) = a, b(t) = b.
    // The coefficient moves are direction * sign, each 0 or +-1, added
    // without a branch on the direction.
    void Update(int32_t error, int32_t f, int32_t g, int32_t q1, int32_t a, int32_t b) {
        const int32_t direction = Sign(error);
        const int32_t signQ1 = Sign(q1);
        int32_t at = position;
        const int32_t* sf = signF + at;
        const int32_t* sg = signG + at;
        coeffA[0] = WrapAdd(coeffA[0], direction * signLastF);
        coeffA[1] = WrapAdd(coeffA[1], direction * sf[-1]);
        coeffA[2] = WrapAdd(coeffA[2], direction * sf[-2]);
        coeffA[3] = WrapAdd(coeffA[3], direction * sf[-3]);
        coeffB[0] = WrapAdd(coeffB[0], direction * Sign(g));
        coeffB[1] = WrapAdd(coeffB[1], direction * signQ1);
        coeffB[2] = WrapAdd(coeffB[2], direction * sg[-1]);
        coeffB[3] = WrapAdd(coeffB[3], direction * sg[-2]);
        coeffB[4] = WrapAdd(coeffB[4], direction * sg[-3]);

        if (at == kSize) {
            for (int32_t i = 0; i < kKeep; i++) {
                diffF[i] = diffF[kRoll + i];
                signF[i] = signF[kRoll + i];
                diffG[i] = diffG[kRoll + i];
                signG[i] = signG[kRoll + i];
            }
            at = kKeep;
        }
        const int32_t p1 = WrapSub(f, lastF);
        diffF[at] = p1;
        signF[at] = Sign(p1);
        diffG[at] = q1;
        signG[at] = signQ1;
        position = at + 1;
        lastF = f;
        signLastF = Sign(f);
        lastG = g;
        lastA = a;
        lastB = b;
    }
};

#endif
