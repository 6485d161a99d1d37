#ifndef VLX_CODEC_PREDICTOR_PREDICTOR_DECOMPRESS_H
#define VLX_CODEC_PREDICTOR_PREDICTOR_DECOMPRESS_H

#include <cstdint>

// One channel's predictor on the decompression side. The order of the
// virtual operations is fixed.
class IPredictorDecompress {
public:
    virtual ~IPredictorDecompress() {}
    // a: the residual; b: the same cross value the compressor was given.
    // Returns the channel's value.
    virtual int32_t DecompressValue(int32_t a, int32_t b = 0) = 0;
    // Back to the frame-start state; returns 0.
    virtual int32_t Flush() = 0;
};

#endif
