#ifndef VLX_WAV_INPUT_SOURCE_H
#define VLX_WAV_INPUT_SOURCE_H

#include <cstdint>
#include <vector>

// Where the compressor pulls its audio from: whole blocks of PCM, plus the
// bytes that stand before the audio (header) and after it (trailer), kept
// verbatim so decompression restores the input file exactly. The order of
// the first virtual operations is fixed; later ones are added at the end.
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

    // Why the source was refused or stopped, in words for the user; empty
    // when the error code says all there is to say.
    virtual const char* GetRefusalReason() const { return ""; }
    // A stream (a pipe) cannot go back: it stores no header, and what
    // follows its audio is known only once the audio has been read.
    virtual bool IsStream() const { return false; }
    // A stream that announced no length: its audio is every whole block up
    // to the end of the input, and the reported total blocks are 0.
    virtual bool HasOpenLength() const { return false; }
    // For a stream, after its audio: every byte left, a last partial block
    // included. 0; 1000 on a read error; 1004 when more than `limit` bytes
    // remain. Other sources have nothing here.
    virtual int32_t ReadStreamTrailer(std::vector<unsigned char>* bytes, int32_t limit) {
        (void)limit;
        bytes->clear();
        return 0;
    }
};

#endif
