/*
 * Wraps CPushEncoder in a handle that C callers hold by pointer. Creation checks the callbacks,
 * then the stream parameters, and builds the handle only when both pass; the expect, write, tag
 * and finish calls forward to the encoder inside and return its result code, or
 * VLX_ERROR_BAD_PARAMETER for a null handle. The caller owns the handle until it is given to the
 * free call.
 */
#include <new>

#include <vlx.h>

#include "operations/push_encoder.h"

struct vlx_encoder {
    vlx_encoder(const IOCallbacks& output, const WaveFormat& format, int32_t level,
                int32_t threads)
        : encoder(output, format, level, threads) {}
    CPushEncoder encoder;
};

extern "C" {

vlx_encoder* vlx_encoder_new(const vlx_io* io, void* user, int32_t sample_rate, int32_t channels,
                             int32_t bits_per_sample, int32_t level, int32_t threads,
                             int32_t* error) {
    int32_t local_error = 0;
    // Callers may pass null for the error; the local stands in, so the code below can store
    // through the pointer without testing it.
    if (error == nullptr) error = &local_error;
    // Only write and seek are needed here; the other callbacks are neither checked nor copied.
    if (io == nullptr || io->write == nullptr || io->seek == nullptr) {
        *error = VLX_ERROR_BAD_PARAMETER;
        return nullptr;
    }
    *error = CPushEncoder::CheckArguments(sample_rate, channels, bits_per_sample, level, threads);
    if (*error != VLX_OK) return nullptr;
    IOCallbacks output;
    output.write = io->write;
    output.seek = io->seek;
    output.user = user;
    WaveFormat format{};
    FillWaveFormat(&format, sample_rate, bits_per_sample, channels);
    vlx_encoder* encoder = new (std::nothrow) vlx_encoder(output, format, level, threads);
    if (encoder == nullptr) *error = VLX_ERROR_INSUFFICIENT_MEMORY;
    return encoder;
}

int32_t vlx_encoder_expect_blocks(vlx_encoder* encoder, int64_t blocks) {
    if (encoder == nullptr) return VLX_ERROR_BAD_PARAMETER;
    return encoder->encoder.Expect(blocks);
}

int32_t vlx_encoder_write(vlx_encoder* encoder, const void* samples, int64_t blocks) {
    if (encoder == nullptr) return VLX_ERROR_BAD_PARAMETER;
    return encoder->encoder.Write(static_cast<const unsigned char*>(samples), blocks);
}

int32_t vlx_encoder_set_tag_string(vlx_encoder* encoder, const char* name, const char* value) {
    if (encoder == nullptr) return VLX_ERROR_BAD_PARAMETER;
    return encoder->encoder.SetTagString(name, value);
}

int32_t vlx_encoder_finish(vlx_encoder* encoder) {
    if (encoder == nullptr) return VLX_ERROR_BAD_PARAMETER;
    return encoder->encoder.Finish();
}

// Deleting null does nothing, so the result of a failed creation may be passed in.
void vlx_encoder_free(vlx_encoder* encoder) { delete encoder; }

}  // extern "C"
