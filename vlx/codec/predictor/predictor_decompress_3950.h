#ifndef VLX_CODEC_PREDICTOR_PREDICTOR_DECOMPRESS_3950_H
#define VLX_CODEC_PREDICTOR_PREDICTOR_DECOMPRESS_3950_H

#include <cstdint>

#include "codec/predictor/predictor_decompress.h"
#include "codec/predictor/predictor_nn_stack.h"
#include "codec/predictor/predictor_stage2.h"

// The decompression twin of CPredictorCompressNormal, for files of version
// 3950 and later: NN filters reversed, then stage 2, then stage 1.
class CPredictorDecompress3950toCurrent : public IPredictorDecompress {
public:
    // level: 1000 to 6000 in steps of 1000, else throws the integer 1.
    // Starts flushed.
    explicit CPredictorDecompress3950toCurrent(int32_t level);

    // The compressor's steps in reverse: NN filters, stage 2, stage 1.
    // Stage 2 sees the same histories as on the compression side, and the
    // value after the NN filters is the compressor's stage-2 error, so the
    // training matches. Inline, so that a caller holding the concrete type
    // runs the whole predictor without a call per sample.
    __attribute__((always_inline)) int32_t DecompressValue(int32_t a, int32_t b = 0) override {
        a = m_nn.Decompress(a);
        PredictorStage2& s = m_stage2;
        const int32_t g = s.FilterCross(b);
        const int32_t q1 = WrapSub(g, s.lastG);
        const int32_t f = WrapAdd(a, s.Predict<Stage2Direction::Decompress>(g, q1));
        const int32_t x = WrapAdd(f, Stage1Prediction(s.lastA));
        s.Update<Stage2Direction::Decompress>(a, f, g, q1, x, b);
        return x;
    }
    int32_t Flush() override;

    const int32_t* GetCoeffA() const { return m_stage2.coeffA; }
    const int32_t* GetCoeffB() const { return m_stage2.coeffB; }

private:
    PredictorStage2 m_stage2;
    CPredictorNNStack m_nn;
};

#endif
