#ifndef VLX_CODEC_PREDICTOR_PREDICTOR_LEVELS_H
#define VLX_CODEC_PREDICTOR_PREDICTOR_LEVELS_H

#include <cstdint>

constexpr int32_t COMPRESSION_LEVEL_FAST = 1000;
constexpr int32_t COMPRESSION_LEVEL_NORMAL = 2000;
constexpr int32_t COMPRESSION_LEVEL_HIGH = 3000;
constexpr int32_t COMPRESSION_LEVEL_EXTRA_HIGH = 4000;
constexpr int32_t COMPRESSION_LEVEL_INSANE = 5000;
constexpr int32_t COMPRESSION_LEVEL_6000 = 6000;

// One NN stage of a level: its (order, shift).
struct NNFilterConfig {
    int32_t order;
    int32_t shift;
};

// The NN stages of a compression level, NN1 first.
struct PredictorLevel {
    int32_t count;              // 0 to 3
    NNFilterConfig filters[3];  // the first `count` are used
};

// True for 1000, 2000, ..., 6000.
bool IsValidCompressionLevel(int32_t level);

// The NN stages of `level`; throws the integer 1 for an invalid level.
PredictorLevel GetPredictorLevel(int32_t level);

#endif
