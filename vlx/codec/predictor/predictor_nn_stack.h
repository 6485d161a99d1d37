#ifndef VLX_CODEC_PREDICTOR_PREDICTOR_NN_STACK_H
#define VLX_CODEC_PREDICTOR_PREDICTOR_NN_STACK_H

#include <cstdint>
#include <memory>

#include "codec/nn/nn_filter.h"

// Stage 3 of every predictor: the zero to three NN filters of a compression
// level. Compression runs NN1, NN2, NN3; decompression NN3, NN2, NN1.
class CPredictorNNStack {
public:
    // Throws the integer 1 for an invalid level.
    explicit CPredictorNNStack(int32_t level);

    void Flush();
    // Inline: they run once per sample. The unused places of m_filters
    // are empty and never reached.
    int32_t Compress(int32_t value) {
        for (int32_t i = 0; i < m_count; i++) value = m_filters[i]->CompressSample(value);
        return value;
    }
    int32_t Decompress(int32_t value) {
        for (int32_t i = m_count - 1; i >= 0; i--) value = m_filters[i]->DecompressSample(value);
        return value;
    }

    int32_t GetCount() const { return m_count; }
    const CNNFilter& GetFilter(int32_t index) const { return *m_filters[index]; }

private:
    int32_t m_count;
    std::unique_ptr<CNNFilter> m_filters[3];
};

#endif
