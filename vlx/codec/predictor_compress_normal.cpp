/*
 * Turns each value into a residual: a fixed prediction from the last value is subtracted, then a
 * trained one from nine weighted inputs, and the rest goes through the NN filters. Weights and
 * histories carry over between calls, so values must come in coding order.
 */
#include "codec/predictor_compress_normal.h"

#include "codec/predictor_arithmetic.h"

CPredictorCompressNormal::CPredictorCompressNormal(int32_t level) : m_nn(level) { Flush(); }

int32_t CPredictorCompressNormal::Flush() {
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

int32_t CPredictorCompressNormal::CompressValue(int32_t a, int32_t b) {
    // Stage 1.
    const int32_t f = WrapSub(a, Stage1Prediction(m_lastA));
    const int32_t g = WrapSub(b, Stage1Prediction(m_lastB));

    // Stage 2: the channel's last filtered value and three differences, the
    // cross channel's current filtered value and four differences.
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
    // With b = 0, two values of 100 after a flush give f = 100, then 100 - 96 = 4. The second
    // prediction is (360 * 100 + 317 * 100) >> 10 = 66, so e = -62.
    int32_t e = WrapSub(f, WrapAdd(predA, predB >> 1) >> 10);

    const int32_t direction = Sign(e);
    if (direction != 0) {
        for (int32_t i = 0; i < 4; i++)
            m_coeffA[i] = WrapAdd(m_coeffA[i], direction * Sign(p[i]));
        for (int32_t j = 0; j < 5; j++)
            m_coeffB[j] = WrapAdd(m_coeffB[j], direction * Sign(q[j]));
    }

    // fa and fb point into these arrays, so each move starts at the oldest place; the other way
    // round would copy the newest value everywhere.
    m_filteredA[3] = fa[2];
    m_filteredA[2] = fa[1];
    m_filteredA[1] = fa[0];
    m_filteredA[0] = f;
    m_filteredB[3] = fb[2];
    m_filteredB[2] = fb[1];
    m_filteredB[1] = fb[0];
    m_filteredB[0] = g;
    m_lastA = a;
    m_lastB = b;

    // Stage 3.
    return m_nn.Compress(e);
}
