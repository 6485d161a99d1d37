#ifndef VLX_CODEC_CRC32_FAST_H
#define VLX_CODEC_CRC32_FAST_H

#include <cstddef>
#include <cstdint>

// The frame CRC over long stretches of PCM: the same register arithmetic
// as Crc32Update (codec/crc32.h), folded 64 bytes per step with carry-less
// multiplication where the processor has it (chosen once, at run time),
// with the tables otherwise and for the last few bytes.

// Runs `count` bytes through the register `crc`; equal to Crc32Update.
uint32_t Crc32UpdateFast(uint32_t crc, const uint8_t* bytes, size_t count);

// The folding path alone, for tests: `count` must be at least 64 and a
// multiple of 16, and the processor must have carry-less multiplication
// and SSE4.1 (Crc32FoldingAvailable).
uint32_t Crc32UpdateFolding(uint32_t crc, const uint8_t* bytes, size_t count);
bool Crc32FoldingAvailable();

#endif
