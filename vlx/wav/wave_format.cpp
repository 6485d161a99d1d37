/*
 * Derives a PCM format record from rate, bit depth and channel count, without checking them.
 */
#include "wav/wave_format.h"

int32_t FillWaveFormat(WaveFormat* format, int32_t sample_rate, int32_t bits_per_sample,
                       int32_t channels) {
    format->wFormatTag = WAVE_FORMAT_PCM;
    format->nChannels = static_cast<uint16_t>(channels);
    format->nSamplesPerSec = static_cast<uint32_t>(sample_rate);
    format->wBitsPerSample = static_cast<uint16_t>(bits_per_sample);
    format->cbSize = 0;
    // The two derived fields: 24 bits and 2 channels give 6 bytes per block, and at 44100 Hz
    // 264600 bytes per second.
    format->nBlockAlign = static_cast<uint16_t>(
        static_cast<uint32_t>(bits_per_sample / 8) * static_cast<uint32_t>(channels));
    format->nAvgBytesPerSec = static_cast<uint32_t>(format->nBlockAlign) * format->nSamplesPerSec;
    return 0;
}
