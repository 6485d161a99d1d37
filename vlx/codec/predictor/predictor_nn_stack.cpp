/*
 * Builds the level's filters in table order and flushes them together; a level without filters
 * leaves the stack passing values through unchanged.
 */
#include "codec/predictor/predictor_nn_stack.h"

#include "codec/predictor/predictor_levels.h"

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
