#include "codec/predictor/predictor_levels.h"

namespace {

// NN1 first; longer filters see far back, the short last one mops up.
const PredictorLevel kLevels[6] = {
    {0, {}},
    {1, {{16, 11}}},
    {1, {{64, 11}}},
    {2, {{256, 13}, {32, 10}}},
    {2, {{1024, 15}, {256, 13}}},
    {3, {{1024, 15}, {256, 13}, {16, 11}}},
};

}  // namespace

bool IsValidCompressionLevel(int32_t level) {
    return level >= COMPRESSION_LEVEL_FAST && level <= COMPRESSION_LEVEL_6000 &&
           level % 1000 == 0;
}

PredictorLevel GetPredictorLevel(int32_t level) {
    if (!IsValidCompressionLevel(level)) throw int32_t(1);
    return kLevels[level / 1000 - 1];
}
