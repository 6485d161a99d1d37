/*
 * Builds the 44-byte header of a PCM WAV file from a format record and the sizes of the audio and
 * trailer.
 */
#include "wav/wave_header.h"

#include <cstring>

int32_t FillWaveHeader(WaveHeader* header, int32_t data_bytes, const WaveFormat* format,
                       int32_t trailer_bytes) {
    std::memcpy(header->cRIFFHeader, "RIFF", 4);
    // The 36 is the header without its first eight bytes, which the RIFF size leaves out: 1000
    // audio and 200 trailer bytes give 1236.
    header->nRIFFBytes =
        static_cast<uint32_t>(data_bytes) + static_cast<uint32_t>(trailer_bytes) + 36u;
    std::memcpy(header->cDataTypeID, "WAVE", 4);
    std::memcpy(header->cFormatHeader, "fmt ", 4);
    header->nFormatBytes = 16;
    header->nFormatTag = format->wFormatTag;
    header->nChannels = format->nChannels;
    header->nSamplesPerSec = format->nSamplesPerSec;
    header->nAvgBytesPerSec = format->nAvgBytesPerSec;
    header->nBlockAlign = format->nBlockAlign;
    header->nBitsPerSample = format->wBitsPerSample;
    std::memcpy(header->cDataHeader, "data", 4);
    header->nDataBytes = static_cast<uint32_t>(data_bytes);
    return 0;
}
