#ifndef VLX_TESTS_UNIT_WAV_TEST_BUILDER_H
#define VLX_TESTS_UNIT_WAV_TEST_BUILDER_H

// Builds RIFF WAVE files chunk by chunk for the WAV input tests.

#include <string>

#include "unit/io_test_files.h"

// A chunk: identifier, size field (the body length unless given), body and,
// for odd bodies, the zero pad byte when `pad` is set.
inline Bytes WavChunk(const std::string& id, const Bytes& body, bool pad = true) {
    Bytes out = TextBytes(id);
    AppendLE32(&out, static_cast<uint32_t>(body.size()));
    AppendBytes(&out, body);
    if (pad && (body.size() & 1) != 0) {
        out.push_back(0);
    }
    return out;
}

inline Bytes WavChunkWithSize(const std::string& id, uint32_t size, const Bytes& body) {
    Bytes out = TextBytes(id);
    AppendLE32(&out, size);
    AppendBytes(&out, body);
    return out;
}

// The body of a "fmt " chunk; `extra` bytes follow the first 16 (an
// extension size field and beyond), filled with a recognisable pattern.
inline Bytes FmtBody(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits,
                     size_t extra = 0) {
    Bytes body;
    AppendLE16(&body, tag);
    AppendLE16(&body, channels);
    AppendLE32(&body, rate);
    const uint32_t align = channels * (bits / 8);
    AppendLE32(&body, rate * align);
    AppendLE16(&body, align);
    AppendLE16(&body, bits);
    for (size_t i = 0; i < extra; ++i) {
        body.push_back(static_cast<unsigned char>(0xE0 + i));
    }
    return body;
}

inline Bytes Audio(size_t bytes) {
    Bytes audio(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        audio[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    return audio;
}

// "RIFF", a size covering everything after it, "WAVE", then the chunks.
inline Bytes RiffWave(const std::vector<Bytes>& chunks) {
    Bytes content = TextBytes("WAVE");
    for (const Bytes& chunk : chunks) {
        AppendBytes(&content, chunk);
    }
    Bytes out = TextBytes("RIFF");
    AppendLE32(&out, static_cast<uint32_t>(content.size()));
    AppendBytes(&out, content);
    return out;
}

#endif
