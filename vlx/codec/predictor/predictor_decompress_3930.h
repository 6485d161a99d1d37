#ifndef VLX_CODEC_PREDICTOR_PREDICTOR_DECOMPRESS_3930_H
#define VLX_CODEC_PREDICTOR_PREDICTOR_DECOMPRESS_3930_H

#include <cstdint>

#include "codec/predictor/predictor_decompress.h"
#include "codec/predictor/predictor_nn_stack.h"

// The decoder for files of versions 3930 to 3949. Its stage 2 works on the
// channel alone (the cross value is ignored): four differences of the last
// stage-2 outputs S, a shift of 9, and a zero difference counting as
// positive when training. Stage 1 is undone last.
class CPredictorDecompressNormal3930to3950 : public IPredictorDecompress {
public:
    // level: 1000 to 6000 in steps of 1000, else throws the integer 1.
    // Starts flushed.
    explicit CPredictorDecompressNormal3930to3950(int32_t level);

    int32_t DecompressValue(int32_t a, int32_t b = 0) override;
    int32_t Flush() override;

    const int32_t* GetCoeff() const { return m_coeff; }

private:
    int32_t m_history[4];  // S(t-1) .. S(t-4)
    int32_t m_coeff[4];
    int32_t m_lastOutput;
    CPredictorNNStack m_nn;
};

#endif
