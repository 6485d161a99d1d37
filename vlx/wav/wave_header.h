#ifndef VLX_WAV_WAVE_HEADER_H
#define VLX_WAV_WAVE_HEADER_H

#include <cstdint>

#include "wav/wave_format.h"

// The canonical 44-byte header of a PCM WAV file. The struct has no padding,
// so on a little-endian machine its bytes are the file bytes.
//
//   offset  width  content
//    0      4      "RIFF"
//    4      4      data bytes + trailer bytes + 36
//    8      4      "WAVE"
//   12      4      "fmt "
//   16      4      16
//   20     16      first 16 bytes of a WaveFormat
//   36      4      "data"
//   40      4      data bytes
struct WaveHeader {
    char cRIFFHeader[4];
    uint32_t nRIFFBytes;
    char cDataTypeID[4];
    char cFormatHeader[4];
    uint32_t nFormatBytes;
    uint16_t nFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t nBitsPerSample;
    char cDataHeader[4];
    uint32_t nDataBytes;
};

static_assert(sizeof(WaveHeader) == 44, "WaveHeader must be the 44 file bytes");

// Fills all 44 bytes for `data_bytes` of audio in `format` followed by
// `trailer_bytes` (sizes wrap in 32 bits). Returns 0.
int32_t FillWaveHeader(WaveHeader* header, int32_t data_bytes, const WaveFormat* format,
                       int32_t trailer_bytes);

#endif
