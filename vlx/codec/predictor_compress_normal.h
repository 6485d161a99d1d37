#ifndef VLX_CODEC_PREDICTOR_COMPRESS_NORMAL_H
#define VLX_CODEC_PREDICTOR_COMPRESS_NORMAL_H

#include <cstdint>

#include "codec/predictor_compress.h"
#include "codec/predictor_nn_stack.h"

// The current predictor: stage 1 F(t) = x(t) - ((31 x(t-1)) >> 5) on the
// value and on the cross value (G), stage 2 a sign-sign trained predictor over
// four differences of F and five of G, stage 3 the level's NN filters.
// All arithmetic wraps at 32 bits.
class CPredictorCompressNormal : public IPredictorCompress {
public:
    // level: 1000 to 6000 in steps of 1000, else throws the integer 1.
    // Starts flushed.
    explicit CPredictorCompressNormal(int32_t level);

    int32_t CompressValue(int32_t a, int32_t b = 0) override;
    int32_t Flush() override;

    // Stage-2 coefficients, for inspection: 4 of the own history, 5 cross.
    const int32_t* GetCoeffA() const { return m_coeffA; }
    const int32_t* GetCoeffB() const { return m_coeffB; }

private:
    int32_t m_lastA;
    int32_t m_lastB;
    int32_t m_filteredA[4];  // F(t-1) .. F(t-4)
    int32_t m_filteredB[4];  // G(t-1) .. G(t-4)
    int32_t m_coeffA[4];
    int32_t m_coeffB[5];
    CPredictorNNStack m_nn;
};

#endif
