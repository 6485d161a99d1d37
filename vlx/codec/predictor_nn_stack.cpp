/*
 * Chains the level's NN filters: compression hands each filter's result to the next, and
 * decompression walks the chain backwards, so the filter applied last is undone first.
 */
#include "codec/predictor_nn_stack.h"

#include "codec/predictor_levels.h"

CPredictorNNStack::CPredictorNNStack(int32_t level) : m_count(0) {
    const PredictorLevel config = GetPredictorLevel(level);
    for (int32_t i = 0; i < config.count; i++) {
        m_filters[i].reset(new CNNFilter(config.filters[i].order, config.filters[i].shift));
    }
    m_count = config.count;
}

void CPredictorNNStack::Flush() {
    for (int32_t i = 0; i < m_count; i++) m_filters[i]->Flush();
}

int32_t CPredictorNNStack::Compress(int32_t value) {
    for (int32_t i = 0; i < m_count; i++) value = m_filters[i]->CompressSample(value);
    return value;
}

// Without filters the loop starts at -1 and the value comes back unchanged.
int32_t CPredictorNNStack::Decompress(int32_t value) {
    for (int32_t i = m_count - 1; i >= 0; i--) value = m_filters[i]->DecompressSample(value);
    return value;
}
