#ifndef VLX_CODEC_NN_NN_FILTER_ARITHMETIC_H
#define VLX_CODEC_NN_NN_FILTER_ARITHMETIC_H

#include <cstdint>

// The scalar steps of one NN filter sample, shared by its per-sample
// routines.
//
// Saturation, step and direction are formed without branches: the sign of
// a residual is as good as random, so a branch on it would miss half the
// time.
inline int16_t NNSaturate16(int32_t v) {
    v = v < -32768 ? -32768 : v;
    return static_cast<int16_t>(v > 32767 ? 32767 : v);
}

// The step stored for an input. The adaptation runs with the direction
// -sign(output), so a positive output (prediction too small) raises the
// coefficients of positive inputs and lowers those of negative ones.
inline int16_t NNStepOf(int32_t v) { return static_cast<int16_t>(((v < 0) - (v > 0)) * 4); }

// The direction handed to the adaptation: the sign of -value, formed without
// negating (which would overflow for INT32_MIN).
inline int32_t NNNegatedSign(int32_t v) { return (v < 0) - (v > 0); }

inline int32_t NNPrediction(int32_t dot, int32_t round_add, int32_t shift) {
    int32_t rounded = static_cast<int32_t>(static_cast<uint32_t>(dot) +
                                           static_cast<uint32_t>(round_add));
    return rounded >> shift;
}

#endif
