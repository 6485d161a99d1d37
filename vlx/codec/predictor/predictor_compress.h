#ifndef VLX_CODEC_PREDICTOR_PREDICTOR_COMPRESS_H
#define VLX_CODEC_PREDICTOR_PREDICTOR_COMPRESS_H

#include <cstdint>

// One channel's predictor on the compression side. The order of the virtual
// operations is fixed.
class IPredictorCompress {
public:
    virtual ~IPredictorCompress() {}
    // a: the channel's next value; b: the cross value (for Y the previous X,
    // for X the current Y, 0 when the channel is coded alone). Returns the
    // residual.
    virtual int32_t CompressValue(int32_t a, int32_t b = 0) = 0;
    // Back to the frame-start state; returns 0.
    virtual int32_t Flush() = 0;
};

#endif
