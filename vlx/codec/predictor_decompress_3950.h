#ifndef VLX_CODEC_PREDICTOR_DECOMPRESS_3950_H
#define VLX_CODEC_PREDICTOR_DECOMPRESS_3950_H

#include <cstdint>

#include "codec/predictor_decompress.h"
#include "codec/predictor_nn_stack.h"

// The decompression twin of CPredictorCompressNormal, for files of version
// 3950 and later: NN filters reversed, then stage 2, then stage 1.
class CPredictorDecompress3950toCurrent : public IPredictorDecompress {
public:
    // level: 1000 to 6000 in steps of 1000, else throws the integer 1.
    // Starts flushed.
    explicit CPredictorDecompress3950toCurrent(int32_t level);

    int32_t DecompressValue(int32_t a, int32_t b = 0) override;
    int32_t Flush() override;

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
