#include <vlx.h>

// Declared entry points whose bodies are still to come: each refuses, so
// that callers can build and link against the interface meanwhile.

extern "C" {

vlx_file* vlx_open_io(const vlx_io*, void*, int32_t* error) {
    if (error) *error = VLX_ERROR_UNDEFINED;
    return nullptr;
}

int32_t vlx_frame_count(vlx_file*) { return VLX_ERROR_UNDEFINED; }

int32_t vlx_blocks_per_frame(vlx_file*) { return 0; }

int32_t vlx_frame_blocks(vlx_file*, int32_t, int32_t*, int32_t*) { return VLX_ERROR_UNDEFINED; }

vlx_encoder* vlx_encoder_new(const vlx_io*, void*, int32_t, int32_t, int32_t, int32_t, int32_t,
                             int32_t* error) {
    if (error) *error = VLX_ERROR_UNDEFINED;
    return nullptr;
}

int32_t vlx_encoder_expect_blocks(vlx_encoder*, int64_t) { return VLX_ERROR_UNDEFINED; }

int32_t vlx_encoder_write(vlx_encoder*, const void*, int64_t) { return VLX_ERROR_UNDEFINED; }

int32_t vlx_encoder_set_tag_string(vlx_encoder*, const char*, const char*) {
    return VLX_ERROR_UNDEFINED;
}

int32_t vlx_encoder_finish(vlx_encoder*) { return VLX_ERROR_UNDEFINED; }

void vlx_encoder_free(vlx_encoder*) {}

}  // extern "C"
