#ifndef VLX_CODEC_PREDICTOR_PREDICTOR_ARITHMETIC_H
#define VLX_CODEC_PREDICTOR_PREDICTOR_ARITHMETIC_H

#include <cstdint>

// 32-bit two's complement arithmetic with wrap-around for the predictors.
// With 24-bit input the stage-2 products exceed 32 bits; compressor and
// decompressor must wrap identically, and signed overflow is not an option
// in C++, so the work is done in uint32_t. ">>" on the int32_t results is the
// arithmetic shift.

inline int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int32_t WrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// The stage-1 prediction of a value from its predecessor: (31 * prev) >> 5.
inline int32_t Stage1Prediction(int32_t previous) { return WrapMul(31, previous) >> 5; }

inline int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }

#endif
