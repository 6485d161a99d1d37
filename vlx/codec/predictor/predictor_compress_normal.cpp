/*
 * Flushes stage 2 and the NN filters together, at construction too.
 */
#include "codec/predictor/predictor_compress_normal.h"

CPredictorCompressNormal::CPredictorCompressNormal(int32_t level) : m_nn(level) { Flush(); }

int32_t CPredictorCompressNormal::Flush() {
    m_stage2.Flush();
    m_nn.Flush();
    return 0;
}
