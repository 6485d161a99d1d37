#ifndef VLX_WAV_INPUT_SOURCE_H
#define VLX_WAV_INPUT_SOURCE_H

#include <cstdint>

// Where the compressor pulls its audio from: whole blocks of PCM, plus the
// bytes that stand before the audio (header) and after it (trailer), kept
// verbatim so decompression restores the input file exactly. The order of
// the virtual operations is fixed.
class CInputSource {
public:
    virtual ~CInputSource() {}
    // Reads up to `blocks` whole blocks; a short count at the end is not an
    // error. -1 if the source is not valid, 1000 on a read error, else 0.
    virtual int32_t ReadBlocks(unsigned char* buffer, int32_t blocks, int32_t* blocks_read) = 0;
    // Copies the header bytes (the reported count) into `buffer`; the read
    // position is unchanged. 0, or -1 if not valid or the read came up short.
    virtual int32_t ReadHeader(unsigned char* buffer) = 0;
    // The same for the trailer bytes.
    virtual int32_t ReadTrailer(unsigned char* buffer) = 0;
};

#endif
