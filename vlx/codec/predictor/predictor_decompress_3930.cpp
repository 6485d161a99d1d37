/*
 * Rebuilds one channel's values from residuals: the NN filters run first, then a trained
 * four-weight prediction is added, then the fixed stage-1 prediction. Each call builds on the
 * state the last one left, so residuals must come in order from a flush.
 */
#include "codec/predictor/predictor_decompress_3930.h"

#include "codec/predictor/predictor_arithmetic.h"

CPredictorDecompressNormal3930to3950::CPredictorDecompressNormal3930to3950(int32_t level)
    : m_nn(level) {
    Flush();
}

int32_t CPredictorDecompressNormal3930to3950::Flush() {
    static const int32_t kInitialCoeff[4] = {360, 317, -109, 98};
    for (int32_t i = 0; i < 4; i++) {
        m_history[i] = 0;
        m_coeff[i] = kInitialCoeff[i];
    }
    m_lastOutput = 0;
    m_nn.Flush();
    return 0;
}

int32_t CPredictorDecompressNormal3930to3950::DecompressValue(int32_t a, int32_t /*b*/) {
    a = m_nn.Decompress(a);

    const int32_t* s = m_history;
    const int32_t w[4] = {s[0], WrapSub(s[0], s[1]), WrapSub(s[1], s[2]), WrapSub(s[2], s[3])};
    int32_t prediction = 0;
    for (int32_t i = 0; i < 4; i++) prediction = WrapAdd(prediction, WrapMul(m_coeff[i], w[i]));
    const int32_t stage2 = WrapAdd(a, prediction >> 9);

    // This older rule treats a zero difference as positive.
    const int32_t direction = Sign(a);
    // Training goes by the value after the NN filters; when that is zero the weights stay as they
    // are.
    if (direction != 0) {
        for (int32_t i = 0; i < 4; i++)
            m_coeff[i] = WrapAdd(m_coeff[i], direction * (w[i] < 0 ? -1 : 1));
    }

    const int32_t output = WrapAdd(stage2, Stage1Prediction(m_lastOutput));
    m_lastOutput = output;
    // s points into m_history itself, so the oldest place is overwritten first.
    m_history[3] = s[2];
    m_history[2] = s[1];
    m_history[1] = s[0];
    m_history[0] = stage2;
    return output;
}
