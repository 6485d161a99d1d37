#ifndef VLX_CONTAINER_COMPRESSOR_INTERFACE_H
#define VLX_CONTAINER_COMPRESSOR_INTERFACE_H

#include <cstdint>

#include "io/cio.h"
#include "wav/input_source.h"
#include "wav/wave_format.h"

// What callers see of a compressor: start it on an output with a format and
// an announced audio length, feed it PCM bytes, finish it with the input's
// trailer. The order of the virtual operations is fixed.
class IORQCompress {
public:
    virtual ~IORQCompress() {}
    // Creates `output_name` and writes the start header. `max_audio_bytes`
    // < 0 means unknown (2^31 - 1); `header_bytes` -1 stores no WAV header.
    // 1003 if the output cannot be created, else the creator's error.
    virtual int32_t StartToFile(const char* output_name, const WaveFormat* format,
                                int32_t max_audio_bytes, int32_t level,
                                const unsigned char* header_data, int32_t header_bytes) = 0;
    // The same on a caller's file object, which stays the caller's.
    virtual int32_t StartToIO(CIO* output, const WaveFormat* format, int32_t max_audio_bytes,
                              int32_t level, const unsigned char* header_data,
                              int32_t header_bytes) = 0;
    // Takes `count` bytes of PCM, encoding every frame that fills up.
    // 2000 before a start.
    virtual int32_t AddData(const unsigned char* data, int32_t count) = 0;
    // Free bytes in the one-frame input buffer.
    virtual int32_t GetBufferSpace() = 0;
    // The first free byte of the input buffer (and its free size), or null
    // without a buffer or while already locked.
    virtual unsigned char* LockBuffer(int32_t* free_bytes) = 0;
    // Ends a lock after `added` bytes were written; `process` encodes full
    // frames. -1 when not locked.
    virtual int32_t UnlockBuffer(int32_t added, bool process = true) = 0;
    // Pulls whole blocks from `source`, at most `max_bytes` when positive;
    // `added` receives the bytes taken. 5000 without a source, 2000 without
    // buffer space, 1000 when the source fails.
    virtual int32_t AddFromSource(CInputSource* source, int32_t max_bytes, int32_t* added) = 0;
    // Encodes the rest as the final frame, appends `trailer_bytes` of
    // `trailer_data`, records `wav_trailer_bytes` in the header and rewrites
    // the header fields and the seek table.
    virtual int32_t Finish(const unsigned char* trailer_data, int32_t trailer_bytes,
                           int32_t wav_trailer_bytes) = 0;
    // Abandons the compression; what was written stays. Always 0.
    virtual int32_t Kill() = 0;
};

// A new compressor (owned by the caller); `error`, when given, becomes 0.
IORQCompress* CreateCompressor(int32_t* error);
// The same with frames encoded on up to `threads` worker threads (1: on
// the caller's thread); every count writes the same file.
IORQCompress* CreateCompressor(int32_t* error, int32_t threads);

#endif
