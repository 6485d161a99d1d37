#ifndef VLX_CODEC_PREDICTOR_PREDICTOR_COMPRESS_NORMAL_H
#define VLX_CODEC_PREDICTOR_PREDICTOR_COMPRESS_NORMAL_H

#include <cstdint>

#include "codec/predictor/predictor_compress.h"
#include "codec/predictor/predictor_nn_stack.h"
#include "codec/predictor/predictor_stage2.h"

// The current predictor: stage 1 F(t) = x(t) - ((31 x(t-1)) >> 5) on the
// value and on the cross value (G), stage 2 a sign-sign trained predictor over
// four differences of F and five of G, stage 3 the level's NN filters.
// All arithmetic wraps at 32 bits.
class CPredictorCompressNormal : public IPredictorCompress {
public:
    // level: 1000 to 6000 in steps of 1000, else throws the integer 1.
    // Starts flushed.
    explicit CPredictorCompressNormal(int32_t level);

    // Inline, so that a caller holding the concrete type runs the whole
    // predictor without a call per sample.
    __attribute__((always_inline)) int32_t CompressValue(int32_t a, int32_t b = 0) override {
        return CompressNN(CompressStages12(a, b));
    }

    // CompressValue in its two halves, so that a caller can place the
    // work of two channels side by side: stages 1 and 2 give the value
    // the NN filters take.
    __attribute__((always_inline)) int32_t CompressStages12(int32_t a, int32_t b) {
        PredictorStage2& s = m_stage2;
        const int32_t f = WrapSub(a, Stage1Prediction(s.lastA));
        const int32_t g = s.FilterCross(b);
        const int32_t q1 = WrapSub(g, s.lastG);
        const int32_t e = WrapSub(f, s.Predict<Stage2Direction::Compress>(g, q1));
        s.Update<Stage2Direction::Compress>(e, f, g, q1, a, b);
        return e;
    }
    int32_t CompressNN(int32_t e) { return m_nn.Compress(e); }
    int32_t Flush() override;

    // Stage-2 coefficients, for inspection: 4 of the own history, 5 cross.
    const int32_t* GetCoeffA() const { return m_stage2.coeffA; }
    const int32_t* GetCoeffB() const { return m_stage2.coeffB; }

private:
    PredictorStage2 m_stage2;
    CPredictorNNStack m_nn;
};

#endif
