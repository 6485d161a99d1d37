#ifndef VLX_WAV_FORMAT_CHUNK_H
#define VLX_WAV_FORMAT_CHUNK_H

#include <cstddef>
#include <cstdint>

#include "wav/wave_format.h"

constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// Bytes of a "fmt " body that decide whether the audio can be coded: the
// 16-byte PCM record, and for the extensible record its extension up to the
// end of the subformat GUID.
constexpr uint32_t FORMAT_BODY_BYTES = 16;
constexpr uint32_t EXTENSIBLE_BODY_BYTES = 40;

// Reads the first bytes of a "fmt " chunk of `chunk_bytes` bytes: `body`
// holds FORMAT_BODY_BYTES, or EXTENSIBLE_BODY_BYTES when NeedsExtension
// said so. Plain PCM and the extensible record with a PCM subformat give
// 0 and `format` rebuilt with FillWaveFormat; both code the same samples.
// Refusals write their reason into `reason`:
//   1002  another format (float, compressed, another subformat), a chunk
//         too short for its record, a malformed extension, no channels or
//         fewer than 8 bits (block align 0);
//   1007  channels other than 1 or 2;
//   1005  bits per sample other than 8, 16 or 24.
int32_t ReadFormatChunk(const unsigned char* body, uint32_t chunk_bytes, WaveFormat* format,
                        char* reason, size_t reason_size);

// True when the first FORMAT_BODY_BYTES announce an extensible record whose
// extension fits the chunk, so the caller reads EXTENSIBLE_BODY_BYTES.
bool NeedsExtension(const unsigned char* body, uint32_t chunk_bytes);

#endif
