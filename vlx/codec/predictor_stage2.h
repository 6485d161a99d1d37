#ifndef VLX_CODEC_PREDICTOR_STAGE2_H
#define VLX_CODEC_PREDICTOR_STAGE2_H

#include <cstdint>

#include "codec/predictor_arithmetic.h"

// Stage 1 and stage 2 of the current predictor, shared by the compressor and
// its decompression twin so that both keep exactly the same state.
//
// Stage 2 predicts F(t) from P0 = F(t-1), P1..P3 = the three differences of
// F(t-1)..F(t-4), Q0 = G(t), Q1..Q4 = the four differences of G(t)..G(t-4).
// Of these only P0, P1, Q0 and Q1 are new at each step; the others are the
// previous step's values moved one place. So the state keeps the inputs of
// the coming step ready (and their signs, which the training needs) instead
// of the raw histories, and a step costs two subtractions and four signs.
//
// Everything is inline: it runs once per sample per channel.
struct PredictorStage2 {
    int32_t lastA;      // x(t-1)
    int32_t lastB;      // b(t-1)
    int32_t lastG;      // G(t-1)
    int32_t p[4];       // P0..P3 of the coming step
    int32_t q[3];       // Q2..Q4 of the coming step
    int32_t signP[4];   // sign of p[i]
    int32_t signQ[3];   // sign of q[i]
    int32_t coeffA[4];
    int32_t coeffB[5];

    // Frame-start state: zero histories, coeffA 360, 317, -109, 98,
    // coeffB 0.
    void Flush() {
        lastA = lastB = lastG = 0;
        for (int32_t i = 0; i < 4; i++) p[i] = signP[i] = 0;
        for (int32_t i = 0; i < 3; i++) q[i] = signQ[i] = 0;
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
        const uint32_t predA = uint32_t(coeffA[0]) * uint32_t(p[0]) +
                               uint32_t(coeffA[1]) * uint32_t(p[1]) +
                               uint32_t(coeffA[2]) * uint32_t(p[2]) +
                               uint32_t(coeffA[3]) * uint32_t(p[3]);
        const uint32_t predB = uint32_t(coeffB[0]) * uint32_t(g) +
                               uint32_t(coeffB[1]) * uint32_t(q1) +
                               uint32_t(coeffB[2]) * uint32_t(q[0]) +
                               uint32_t(coeffB[3]) * uint32_t(q[1]) +
                               uint32_t(coeffB[4]) * uint32_t(q[2]);
        return int32_t(predA + uint32_t(int32_t(predB) >> 1)) >> 10;
    }

    // Trains by the sign of the stage-2 error (`error`), then moves the
    // histories on by one step: F(t) = f, G(t) = g, x(t) = a, b(t) = b.
    // The coefficient moves are direction * sign, each 0 or +-1, added
    // without a branch on the direction.
    void Update(int32_t error, int32_t f, int32_t g, int32_t q1, int32_t a, int32_t b) {
        const int32_t direction = Sign(error);
        const int32_t signG = Sign(g);
        const int32_t signQ1 = Sign(q1);
        for (int32_t i = 0; i < 4; i++) coeffA[i] = WrapAdd(coeffA[i], direction * signP[i]);
        coeffB[0] = WrapAdd(coeffB[0], direction * signG);
        coeffB[1] = WrapAdd(coeffB[1], direction * signQ1);
        coeffB[2] = WrapAdd(coeffB[2], direction * signQ[0]);
        coeffB[3] = WrapAdd(coeffB[3], direction * signQ[1]);
        coeffB[4] = WrapAdd(coeffB[4], direction * signQ[2]);

        const int32_t p1 = WrapSub(f, p[0]);
        p[3] = p[2];
        p[2] = p[1];
        p[1] = p1;
        p[0] = f;
        signP[3] = signP[2];
        signP[2] = signP[1];
        signP[1] = Sign(p1);
        signP[0] = Sign(f);
        q[2] = q[1];
        q[1] = q[0];
        q[0] = q1;
        signQ[2] = signQ[1];
        signQ[1] = signQ[0];
        signQ[0] = signQ1;
        lastG = g;
        lastA = a;
        lastB = b;
    }
};

#endif
