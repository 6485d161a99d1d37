/*
 * Brings stage 2 and the NN filters to the frame start together.
 */
#include "codec/predictor/predictor_decompress_3950.h"

CPredictorDecompress3950toCurrent::CPredictorDecompress3950toCurrent(int32_t level)
    : m_nn(level) {
    Flush();
}

int32_t CPredictorDecompress3950toCurrent::Flush() {
    m_stage2.Flush();
    m_nn.Flush();
    return 0;
}
