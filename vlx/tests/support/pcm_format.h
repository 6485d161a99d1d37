#ifndef VLX_TESTS_SUPPORT_PCM_FORMAT_H
#define VLX_TESTS_SUPPORT_PCM_FORMAT_H

#include <cstdint>

#include "wav/wave_format.h"

// The PCM format record of `channels` channels of `bits` bits at `rate`,
// filled as the program fills it.
inline WaveFormat PcmFormat(int32_t channels, int32_t bits, int32_t rate = 44100) {
    WaveFormat format{};
    FillWaveFormat(&format, rate, bits, channels);
    return format;
}

#endif
