/*
 * Recovers one channel's values by adding back what was subtracted: the NN filters give the
 * stage-2 error, the trained prediction restores the filtered value and the stage-1 prediction
 * restores the sample. Weights and histories change with each call, so residuals and cross values
 * must come in coding order, starting from a flush.
 */
#include "codec/predictor_decompress_3950.h"

#include "codec/predictor_arithmetic.h"

CPredictorDecompress3950toCurrent::CPredictorDecompress3950toCurrent(int32_t level)
    : m_nn(level) {
    Flush();
}

int32_t CPredictorDecompress3950toCurrent::Flush() {
    static const int32_t kInitialCoeffA[4] = {360, 317, -109, 98};
    m_lastA = 0;
    m_lastB = 0;
    for (int32_t i = 0; i < 4; i++) {
        m_filteredA[i] = 0;
        m_filteredB[i] = 0;
        m_coeffA[i] = kInitialCoeffA[i];
    }
    for (int32_t j = 0; j < 5; j++) m_coeffB[j] = 0;
    m_nn.Flush();
    return 0;
}

// The compressor's steps in reverse: NN filters, stage 2, stage 1. Stage 2
// sees the same histories as on the compression side, and the value after
// the NN filters is the compressor's stage-2 error, so training matches.
int32_t CPredictorDecompress3950toCurrent::DecompressValue(int32_t a, int32_t b) {
    a = m_nn.Decompress(a);

    // b feeds the prediction, the training and the history, so a cross value other than the
    // compressor's can spoil later values as well.
    const int32_t g = WrapSub(b, Stage1Prediction(m_lastB));
    const int32_t* fa = m_filteredA;
    const int32_t* fb = m_filteredB;
    const int32_t p[4] = {fa[0], WrapSub(fa[0], fa[1]), WrapSub(fa[1], fa[2]),
                          WrapSub(fa[2], fa[3])};
    const int32_t q[5] = {g, WrapSub(g, fb[0]), WrapSub(fb[0], fb[1]), WrapSub(fb[1], fb[2]),
                          WrapSub(fb[2], fb[3])};
    int32_t predA = 0;
    for (int32_t i = 0; i < 4; i++) predA = WrapAdd(predA, WrapMul(m_coeffA[i], p[i]));
    int32_t predB = 0;
    for (int32_t j = 0; j < 5; j++) predB = WrapAdd(predB, WrapMul(m_coeffB[j], q[j]));
    const int32_t f = WrapAdd(a, WrapAdd(predA, predB >> 1) >> 10);

    const int32_t direction = Sign(a);
    if (direction != 0) {
        for (int32_t i = 0; i < 4; i++)
            m_coeffA[i] = WrapAdd(m_coeffA[i], direction * Sign(p[i]));
        for (int32_t j = 0; j < 5; j++)
            m_coeffB[j] = WrapAdd(m_coeffB[j], direction * Sign(q[j]));
    }

    // m_lastA must still hold the previous value here. With f = 4 and a previous value of 100 the
    // result is 4 + (3100 >> 5) = 100.
    const int32_t x = WrapAdd(f, Stage1Prediction(m_lastA));

    m_filteredA[3] = fa[2];
    m_filteredA[2] = fa[1];
    m_filteredA[1] = fa[0];
    m_filteredA[0] = f;
    m_filteredB[3] = fb[2];
    m_filteredB[2] = fb[1];
    m_filteredB[1] = fb[0];
    m_filteredB[0] = g;
    m_lastA = x;
    m_lastB = b;
    return x;
}
