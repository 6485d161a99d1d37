#ifndef VLX_WAV_WAVE_FORMAT_H
#define VLX_WAV_WAVE_FORMAT_H

#include <cstdint>

// The in-memory PCM format record, laid out as the WAVE format record: on a
// little-endian machine its first 16 bytes are the body of a PCM "fmt "
// chunk.
//
//   offset  width  field
//    0      2      wFormatTag       1 = PCM
//    2      2      nChannels
//    4      4      nSamplesPerSec
//    8      4      nAvgBytesPerSec  nSamplesPerSec * nBlockAlign
//   12      2      nBlockAlign      bytes per block (one sample per channel)
//   14      2      wBitsPerSample
//   16      2      cbSize           0
struct WaveFormat {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// Fills a PCM record: block align = (bits / 8) * channels in 16 bits,
// average bytes per second = block align * rate (32-bit wrap). Returns 0.
int32_t FillWaveFormat(WaveFormat* format, int32_t sample_rate, int32_t bits_per_sample,
                       int32_t channels);

#endif
